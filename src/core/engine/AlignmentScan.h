// The scan of alignment lines shared by the one-thread stream and its
// worker threads: the cutting of each line, its filter, the look-ups of its
// probe and transcript and its classification, handed to a sink; and the
// blocks of lines the workers scan. R-free: it reads the reference, the
// run's options, the file's layout and the probes' names, and the boundary
// (ByAlignment) gives the sinks that take what the lines met.
#ifndef VANTREL_ALIGNMENTSCAN_H
#define VANTREL_ALIGNMENTSCAN_H

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Classify.h"
#include "Errors.h"
#include "Hits.h"
#include "LineReader.h"
#include "MappingStyles.h"
#include "NameIndex.h"
#include "Numbers.h"
#include "Reference.h"
#include "RunOptions.h"
#include "Windows.h"

// A position field that is not a whole number from 0 to kMaxPosition (read
// so under strictPositions), met
// at line `line` (from 1) of the lines scanned. The caller names the file
// and turns the line into the file's line number.
struct BadPosition {
  static const int64_t kMaxPosition = 2147483646;
  size_t line;
  std::string what;
  [[noreturn]] static void Fail(const std::string& path, double line, const std::string& what,
                                const char* unit = "line") {
    fail("alignment file '%s': %s %.0f: %s", path.c_str(), unit, line, what.c_str());
  }
};

// The layout of the alignment file's lines, as the alignment input gives it.
struct AlignmentLayout {
  std::string fieldSeparators;  // each character separates fields
  int filterColumn = 0;         // field numbers count from 0
  int probeColumn = 0;
  int transcriptColumn = 0;
  int positionColumn = 0;
  int filterLimit = 0;          // a line is used when its filter value is below
  int positionOffset = 0;       // subtracted from the alignment position
};

class AlignmentScan {
 public:
  // Over the reference (with its transcript names), the run's options, the
  // file's layout, the probes' index and names and (when the probe length
  // is each probe's own, or for per-hit results) their sequence lengths; all
  // but the layout are held by the caller and must outlive the scan.
  AlignmentScan(const Reference& ref, const RunOptions& options, const AlignmentLayout& layout,
                const NameShards& probeIndex, const NameList& probeNames,
                const std::vector<int>& sequenceLength);

  const AlignmentLayout& Layout() const { return layout_; }
  // The fields a line is cut into at most: up to the last one it needs
  // (and, for per-hit results, those its facts are read from).
  size_t MostFields() const { return most_; }

  // An alignment line read but not yet classified: its transcript name
  // (and the probe's name when the probe is unknown) lie in a batch text.
  struct PendingLine {
    uint64_t hash;       // of the transcript name
    size_t name;         // the transcript name's offset in the batch text
    size_t nameLength;
    size_t probeName;    // the probe name's offset, when the probe is unknown
    size_t probeLength;
    int probe;           // probe number, or -1
    int position;
    int t;               // transcript row, or -1
    int mismatches;      // NA when not read
    char strand;         // '+', '-', or 0 when not read
    int span;            // transcript bases from the line's CIGAR, or -1
  };

  // Reads lines and hands the usable ones to the sink: sink.Place(line,
  // probeStart, probeEnd, t) for each, in file order, and sink.Line(),
  // sink.UnknownTranscript(name, n) and sink.UnknownProbe(name, n) for what
  // the lines met. A line is used when it has the configured fields, names
  // a known transcript, passes the filter and names a known probe; lines
  // that begin with the comment prefix are passed over unread. `poll`, when
  // given, is called every so much work (the R thread's interrupts). A bad
  // position under strictPositions throws BadPosition.
  template <class Lines, class Sink>
  void ScanLines(Lines& lines, Sink& sink, void (*poll)()) const;
  // The hit of a usable line by mapping style STYLE and the run's rule,
  // with what the line says of it when the result is per hit:
  // sink.Add(probe, hit, fact) takes it.
  template <int STYLE, class Sink>
  void PlaceHit(const PendingLine& b, int ps, int pe, int t, Sink& sink) const;

  // A block of whole lines for a worker thread, and what the worker found
  // in it, in file order: kept apart until the block's turn to be merged.
  // Blocks lie apart by whole cache lines, so that workers writing to
  // neighbouring blocks do not contend for one line.
  struct alignas(64) Block {
    std::string text;                 // whole lines, from `begin` on
    size_t begin = 0;
    size_t lines = 0;                 // lines that passed the filter
    size_t lineCount = 0;             // every line, for the numbers in messages
    size_t tooLong = 0;               // the block's line (from 1) past the cap, or 0
    size_t badLine = 0;               // the block's line (from 1) with a bad position, or 0
    std::string badWhat;
    uint64_t from = 0, to = 0;        // of a plain file: the bytes whose lines it takes
    std::vector<Hit> hits;
    std::vector<int> hitProbe;
    std::vector<HitFact> facts;
    // Unknown transcripts (false) and probes (true) in the order met.
    std::vector<std::pair<bool, std::string> > unknown;
    std::string error;
    void Clear() {
      text.clear();
      begin = lines = lineCount = tooLong = badLine = 0;
      badWhat.clear();
      from = to = 0;
      hits.clear();
      hitProbe.clear();
      facts.clear();
      unknown.clear();
      error.clear();
    }
  };
  // What a worker's lines give, into its block.
  template <int STYLE>
  struct BlockSink {
    const AlignmentScan& scan;
    Block& b;
    bool facts;
    void Line() { ++b.lines; }
    void UnknownTranscript(const char* p, size_t n) { b.unknown.emplace_back(false, std::string(p, n)); }
    void UnknownProbe(const char* p, size_t n) { b.unknown.emplace_back(true, std::string(p, n)); }
    void Add(int probe, const Hit& hit, const HitFact& fact) {
      b.hits.push_back(hit);
      b.hitProbe.push_back(probe);
      if (facts) b.facts.push_back(fact);
    }
    void Place(const PendingLine& line, int ps, int pe, int t) {
      scan.PlaceHit<STYLE>(line, ps, pe, t, *this);
    }
  };

 private:
  template <class Sink>
  void ClassifyBatch(std::vector<PendingLine>& batch, const std::string& batchText, size_t& work,
                     Sink& sink) const;
  // The strand and mismatches that the options name, read from one line.
  void ReadFacts(const char* text, const std::vector<std::pair<size_t, size_t> >& fields,
                 PendingLine& b) const;

  const Reference& ref_;
  const RunOptions& options_;
  const AlignmentLayout layout_;
  const NameShards& probeIndex_;
  const NameList& probeNames_;
  const std::vector<int>& sequenceLength_;
  // How lines are cut: the fields up to the last one a line needs.
  const vantrel::Cutter cutter_;
  size_t needed_;  // a line with no more fields than this is passed over
  size_t most_;    // fields cut at most
};

template <int STYLE, class Sink>
inline void AlignmentScan::PlaceHit(const PendingLine& b, int ps, int pe, int t, Sink& sink) const {
  Hit hit;
  if (!(options_.overlapRule ? vantrel::classifyHit<STYLE, true>(ref_, ps, pe, t, hit)
                             : vantrel::classifyHit<STYLE, false>(ref_, ps, pe, t, hit)))
    return;
  HitFact fact{vantrel::NA_INT, vantrel::NA_INT, 0, 0, vantrel::NA_INT};
  if (options_.hitRows) {
    const int64_t pos = static_cast<int64_t>(b.position) - layout_.positionOffset + 1;
    // The alignment's own bases: its CIGAR's, else the probe's sequence.
    int span = b.span;
    if (span <= 0 && b.probe >= 0 && static_cast<size_t>(b.probe) < sequenceLength_.size())
      span = sequenceLength_[static_cast<size_t>(b.probe)];
    fact = HitFact{vantrel::fitsInt(pos) ? static_cast<int>(pos) : vantrel::NA_INT, b.mismatches,
                   b.strand, pe - ps, span > 0 ? span : vantrel::NA_INT};
  }
  sink.Add(b.probe, hit, fact);
}

// Resolves the transcripts of a batch of lines and hands each usable line
// to the sink (Place, which classifies it), in file order. The memory each
// look-up and classification will need is asked for ahead, so that the
// waits for memory of many lines overlap.
template <class Sink>
inline void AlignmentScan::ClassifyBatch(std::vector<PendingLine>& batch,
                                         const std::string& batchText, size_t& work,
                                         Sink& sink) const {
  const Reference& ref = ref_;
  for (const PendingLine& b : batch) ref.txIndex.PrefetchName(b.hash);
  for (PendingLine& b : batch) {
    b.t = ref.txIndex.Find(batchText.data() + b.name, b.nameLength, b.hash);
    if (b.t >= 0) {
      VANTREL_PREFETCH(&ref.windows[b.t]);
      VANTREL_PREFETCH(&ref.exonFrom[b.t]);
    }
  }
  // The transcript's exon list, then its first exons' positions.
  for (const PendingLine& b : batch)
    if (b.t >= 0 && ref.ExonCount(b.t) > 0) VANTREL_PREFETCH(ref.exonRows.data() + ref.exonFrom[b.t]);
  for (const PendingLine& b : batch) {
    if (b.t < 0 || ref.ExonCount(b.t) == 0) continue;
    const int e = ref.exonRows[ref.exonFrom[b.t]];
    VANTREL_PREFETCH(ref.exonStart.begin() + e);
    VANTREL_PREFETCH(ref.exonEnd.begin() + e);
  }
  for (const PendingLine& b : batch) {
    const int t = b.t;
    if (t < 0) {
      sink.UnknownTranscript(batchText.data() + b.name, b.nameLength);
      continue;
    }
    if (b.probe < 0) {
      sink.UnknownProbe(batchText.data() + b.probeName, b.probeLength);
      continue;
    }
    const int64_t start = static_cast<int64_t>(b.position) + ref.windows[t].txStart - layout_.positionOffset;
    const int64_t end =
        options_.probeLength >= 0 ? start + options_.probeLength
                         : start + std::max(sequenceLength_[static_cast<size_t>(b.probe)], 1) - 1;
    if (!vantrel::fitsInt(start) || !vantrel::fitsInt(end)) continue;
    sink.Place(b, static_cast<int>(start), static_cast<int>(end), t);
    work += ref.ExonCount(t);
  }
  batch.clear();
}

template <class Lines, class Sink>
inline void AlignmentScan::ScanLines(Lines& lines, Sink& sink, void (*poll)()) const {
  std::vector<std::pair<size_t, size_t> > fields;
  fields.reserve(32);
  const char* text;
  size_t length;
  // Lines read plus exons walked since the last poll: a transcript with a
  // long exon list makes each of its lines cost more.
  size_t work = 0;
  int lastProbe = -1;
  const NameList& names = probeNames_;
  auto sameProbe = [&](int k, const char* p, size_t n) {
    return k >= 0 && static_cast<size_t>(k) < names.size() && names[k].size() == n &&
           std::memcmp(names[k].data(), p, n) == 0;
  };
  const size_t batchSize = 32;
  std::vector<PendingLine> batch;
  batch.reserve(batchSize);
  std::string batchText;
  size_t lineNo = 0;
  const AlignmentLayout& layout = layout_;
  const RunOptions& options = options_;

  while (lines.Next(text, length)) {
    ++lineNo;
    if (++work > (1u << 18)) {
      work = 0;
      if (poll) poll();
    }
    if (length == 0) continue;
    if (!options.commentPrefix.empty() && length >= options.commentPrefix.size() &&
        std::memcmp(text, options.commentPrefix.data(), options.commentPrefix.size()) == 0)
      continue;
    // Only the fields up to the last one used are cut.
    cutter_.Cut(text, length, fields, most_);
    if (fields.size() <= needed_) continue;

    // A line is used when its transcript is known (resolved in the batch),
    // its filter value is below the limit and its probe is known; the first
    // two pass a line over silently, in either order.
    const auto& ff = fields[layout.filterColumn];
    if (vantrel::readInt(text + ff.first, text + ff.first + ff.second) >= layout.filterLimit) continue;
    // A SAM record flagged unmapped (0x4) is no alignment, whatever its
    // RNAME and POS say.
    if (options.samFlagField >= 0 && static_cast<size_t>(options.samFlagField) < fields.size()) {
      const auto& gf = fields[options.samFlagField];
      if (vantrel::readInt(text + gf.first, text + gf.first + gf.second) & 4) continue;
    }
    sink.Line();

    // An aligner writes the hits of one probe together, and the probes
    // mostly in file order: the previous line's probe is tried first, then
    // the one after it. (Probe names are distinct, so this finds what the
    // look-up would.)
    const auto& pf = fields[layout.probeColumn];
    const char* pname = text + pf.first;
    if (!sameProbe(lastProbe, pname, pf.second)) {
      if (sameProbe(lastProbe + 1, pname, pf.second))
        ++lastProbe;
      else
        lastProbe = probeIndex_.Find(pname, pf.second);
    }

    PendingLine b;
    const auto& tf = fields[layout.transcriptColumn];
    b.hash = vantrel::hashBytes(text + tf.first, tf.second);
    ref_.txIndex.PrefetchSlot(b.hash);
    b.name = batchText.size();
    b.nameLength = tf.second;
    batchText.append(text + tf.first, tf.second);
    b.probe = lastProbe;
    b.probeName = batchText.size();
    b.probeLength = lastProbe < 0 ? pf.second : 0;
    if (lastProbe < 0) batchText.append(pname, pf.second);
    const auto& qf = fields[layout.positionColumn];
    if (options.strictPositions) {
      int64_t position = 0;
      if (vantrel::ReadWhole(text + qf.first, qf.second, 0, BadPosition::kMaxPosition, position) !=
          vantrel::WholeFault::None) {
        throw BadPosition{lineNo, "field " + std::to_string(layout.positionColumn + 1) + " (the position) " +
                                      vantrel::WholeFaultText(text + qf.first, qf.second, 0,
                                                              BadPosition::kMaxPosition)};
      }
      b.position = static_cast<int>(position);
    } else {
      b.position = vantrel::readInt(text + qf.first, text + qf.first + qf.second);
    }
    b.t = -1;
    b.mismatches = vantrel::NA_INT;
    b.strand = 0;
    b.span = -1;
    if (options.hitRows) ReadFacts(text, fields, b);
    batch.push_back(b);
    if (batch.size() == batchSize) {
      ClassifyBatch(batch, batchText, work, sink);
      batchText.clear();
    }
  }
  ClassifyBatch(batch, batchText, work, sink);
}

#endif
