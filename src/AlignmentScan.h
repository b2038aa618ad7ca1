// The scan of alignment lines shared by the one-thread stream and its
// worker threads: where each line's outcome goes (the sinks, and the blocks
// of the workers), and the cutting, look-up and classification of lines.
// Included by ByAlignment.cpp and AlignmentThreads.cpp only.
#ifndef VANTREL_ALIGNMENTSCAN_H
#define VANTREL_ALIGNMENTSCAN_H

#include <string>

#include "ByAlignment.h"
#include "Classify.h"
#include "LineReader.h"
#include "Numbers.h"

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

inline void ByAlignment::AddHit(int probe, const Hit& hit) {
  if (hitRuns.empty() || hitRuns.back().probe != probe || hitRuns.back().count == INT_MAX)
    hitRuns.push_back(HitRun{probe, 0});
  ++hitRuns.back().count;
  hitStore.push_back(hit);
}

// What the lines met that the run's report notes, straight into it.
struct ByAlignment::ReportSink {
  ByAlignment& a;
  void Line() { a.Report().AddLines(1); }
  void UnknownTranscript(const char* p, size_t n) {
    a.Report().NoteUnknownTranscript(p, n);
  }
  void UnknownProbe(const char* p, size_t n) {
    a.nameBuffer.assign(p, n);
    if (a.unknownProbeNames.insert(a.nameBuffer).second) a.Report().NoteUnknownProbe(a.nameBuffer);
  }
};

// The outcome of each line, straight into the run's stores and reports.
template <int STYLE>
struct ByAlignment::DirectSink : ReportSink {
  void Add(int probe, const Hit& hit, const HitFact& fact) {
    a.AddHit(probe, hit);
    if (a.options.hitRows) a.factStore.push_back(fact);
  }
  void Place(const PendingLine& b, int ps, int pe, int t) { a.PlaceHit<STYLE>(b, ps, pe, t, *this); }
};

// Each usable line handed to a caller (EachAlignment), the rest into the
// run's report.
struct ByAlignment::LineSink : ReportSink {
  const LinePlace& place;
  void Place(const PendingLine& b, int ps, int pe, int t) { place(b.probe, ps, pe, t); }
};

// A block of whole lines for a worker thread, and what the worker found in
// it, in file order: kept apart until the block's turn to be merged. Blocks
// lie apart by whole cache lines, so that workers writing to neighbouring
// blocks do not contend for one line.
struct alignas(64) ByAlignment::Block {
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

template <int STYLE>
struct ByAlignment::BlockSink {
  const ByAlignment& a;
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
  void Place(const PendingLine& line, int ps, int pe, int t) { a.PlaceHit<STYLE>(line, ps, pe, t, *this); }
};

// The hit of a usable line, by the run's rule, with what the line says of
// it when the result is per hit; sink.Add takes it.
template <int STYLE, class Sink>
inline void ByAlignment::PlaceHit(const PendingLine& b, int ps, int pe, int t, Sink& sink) const {
  Hit hit;
  if (!(options.overlapRule ? ClassifyHit<STYLE, true>(ps, pe, t, hit)
                            : ClassifyHit<STYLE, false>(ps, pe, t, hit)))
    return;
  HitFact fact{NA_INTEGER, NA_INTEGER, 0, 0, NA_INTEGER};
  if (options.hitRows) {
    const int64_t pos = static_cast<int64_t>(b.position) - positionOffset + 1;
    // The alignment's own bases: its CIGAR's, else the probe's sequence.
    int span = b.span;
    if (span <= 0 && b.probe >= 0 && static_cast<size_t>(b.probe) < sequenceLength.size())
      span = sequenceLength[static_cast<size_t>(b.probe)];
    fact = HitFact{vantrel::fitsInt(pos) ? static_cast<int>(pos) : NA_INTEGER, b.mismatches, b.strand,
                   pe - ps, span > 0 ? span : NA_INTEGER};
  }
  sink.Add(b.probe, hit, fact);
}

// Resolves the transcripts of a batch of lines and hands each usable line
// to the sink (Place, which classifies it), in file order. The memory each
// look-up and classification will need is asked for ahead, so that the
// waits for memory of many lines overlap.
template <class Sink>
inline void ByAlignment::ClassifyBatch(std::vector<PendingLine>& batch, const std::string& batchText,
                                size_t& work, Sink& sink) const {
  for (const PendingLine& b : batch) ref().txIndex.PrefetchName(b.hash);
  for (PendingLine& b : batch) {
    b.t = ref().txIndex.Find(batchText.data() + b.name, b.nameLength, b.hash);
    if (b.t >= 0) {
      VANTREL_PREFETCH(&ref().windows[b.t]);
      VANTREL_PREFETCH(&ref().exonFrom[b.t]);
    }
  }
  // The transcript's exon list, then its first exons' positions.
  for (const PendingLine& b : batch)
    if (b.t >= 0 && ref().ExonCount(b.t) > 0) VANTREL_PREFETCH(ref().exonRows.data() + ref().exonFrom[b.t]);
  for (const PendingLine& b : batch) {
    if (b.t < 0 || ref().ExonCount(b.t) == 0) continue;
    const int e = ref().exonRows[ref().exonFrom[b.t]];
    VANTREL_PREFETCH(ref().exonStart.begin() + e);
    VANTREL_PREFETCH(ref().exonEnd.begin() + e);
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
    const int64_t start = static_cast<int64_t>(b.position) + ref().windows[t].txStart - positionOffset;
    const int64_t end =
        options.probeLength >= 0 ? start + options.probeLength
                         : start + std::max(sequenceLength[static_cast<size_t>(b.probe)], 1) - 1;
    if (!vantrel::fitsInt(start) || !vantrel::fitsInt(end)) continue;
    sink.Place(b, static_cast<int>(start), static_cast<int>(end), t);
    work += ref().ExonCount(t);
  }
  batch.clear();
}

// Reads lines and hands the usable ones to the sink. A line is used when it has the
// configured fields, names a known transcript, passes the filter and names a
// known probe; an unknown probe is noted once and its lines are passed over.
// Lines that begin with the comment prefix are passed over unread.
template <class Lines, class Sink>
inline void ByAlignment::ScanLines(Lines& lines, Sink& sink, const LineScan& scan,
                            bool interrupts) const {
  std::vector<std::pair<size_t, size_t> > fields;
  fields.reserve(32);
  const char* text;
  size_t length;
  // Lines read plus exons walked since the last look for a user interrupt:
  // a transcript with a long exon list makes each of its lines cost more.
  size_t work = 0;
  int lastProbe = -1;
  auto sameProbe = [&](int k, const char* p, size_t n) {
    return k >= 0 && static_cast<size_t>(k) < Names().Texts().size() && Names().Texts()[k].size() == n &&
           std::memcmp(Names().Texts()[k].data(), p, n) == 0;
  };
  const size_t batchSize = 32;
  std::vector<PendingLine> batch;
  batch.reserve(batchSize);
  std::string batchText;
  size_t lineNo = 0;

  while (lines.Next(text, length)) {
    ++lineNo;
    if (++work > (1u << 18)) {
      work = 0;
      if (interrupts) Rcpp::checkUserInterrupt();
    }
    if (length == 0) continue;
    if (!options.commentPrefix.empty() && length >= options.commentPrefix.size() &&
        std::memcmp(text, options.commentPrefix.data(), options.commentPrefix.size()) == 0)
      continue;
    // Only the fields up to the last one used are cut.
    scan.cutter.Cut(text, length, fields, scan.most);
    if (fields.size() <= scan.needed) continue;

    // A line is used when its transcript is known (resolved in the batch),
    // its filter value is below the limit and its probe is known; the first
    // two pass a line over silently, in either order.
    const auto& ff = fields[filterColumn];
    if (vantrel::readInt(text + ff.first, text + ff.first + ff.second) >= filterLimit) continue;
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
    const auto& pf = fields[probeColumn];
    const char* pname = text + pf.first;
    if (!sameProbe(lastProbe, pname, pf.second)) {
      if (sameProbe(lastProbe + 1, pname, pf.second))
        ++lastProbe;
      else
        lastProbe = probeIndex.Find(pname, pf.second);
    }

    PendingLine b;
    const auto& tf = fields[transcriptColumn];
    b.hash = vantrel::hashBytes(text + tf.first, tf.second);
    ref().txIndex.PrefetchSlot(b.hash);
    b.name = batchText.size();
    b.nameLength = tf.second;
    batchText.append(text + tf.first, tf.second);
    b.probe = lastProbe;
    b.probeName = batchText.size();
    b.probeLength = lastProbe < 0 ? pf.second : 0;
    if (lastProbe < 0) batchText.append(pname, pf.second);
    const auto& qf = fields[positionColumn];
    if (options.strictPositions) {
      int64_t position = 0;
      if (vantrel::ReadWhole(text + qf.first, qf.second, 0, BadPosition::kMaxPosition, position) !=
          vantrel::WholeFault::None) {
        throw BadPosition{lineNo, "field " + std::to_string(positionColumn + 1) + " (the position) " +
                                      vantrel::WholeFaultText(text + qf.first, qf.second, 0,
                                                              BadPosition::kMaxPosition)};
      }
      b.position = static_cast<int>(position);
    } else {
      b.position = vantrel::readInt(text + qf.first, text + qf.first + qf.second);
    }
    b.t = -1;
    b.mismatches = NA_INTEGER;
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
