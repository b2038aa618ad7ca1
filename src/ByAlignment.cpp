// The alignment variant: its input, the streamed alignment file and its
// driver.
#include "ByAlignment.h"

#include <stdexcept>
#include <string>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif
#include <cerrno>

#include "Classify.h"
#include "LineReader.h"
#include "Driver.h"
#include "ProbeFasta.h"

using vantrel::Cutter;
using vantrel::LineReader;
using vantrel::readInt;

// Cuts text at each character found in separators, which is a set of characters and not one long
// delimiter. Empty pieces are kept, so "a,,b" cut at "," gives "a", "" and "b", and an empty text
// gives one empty piece. The result replaces what pieces held and is returned by reference; text
// must not be an element of pieces, since the clear comes before the first read.
std::vector<std::string>& splitString(std::vector<std::string>& pieces,
                                      const std::string& text,
                                      const std::string& separators) {
  pieces.clear();
  size_t s = 0;
  for (size_t p = text.find_first_of(separators); p != std::string::npos;
       p = text.find_first_of(separators, s)) {
    pieces.push_back(text.substr(s, p - s));
    s = p + 1;
  }
  pieces.push_back(text.substr(s));
  return pieces;
}

// Cuts one text in both ways the engine knows, with splitString and with the Cutter used on
// alignment lines, and returns the two results side by side so that they can be compared from R.
SEXP cutFields(SEXP text, SEXP separators) {
  if (TYPEOF(text) != STRSXP || XLENGTH(text) != 1 || STRING_ELT(text, 0) == NA_STRING)
    fail("text: one text is needed");
  if (TYPEOF(separators) != STRSXP || XLENGTH(separators) != 1 ||
      STRING_ELT(separators, 0) == NA_STRING)
    fail("separators: one text is needed");
  const std::string line = vantrel::charText(STRING_ELT(text, 0));
  const std::string seps = vantrel::charText(STRING_ELT(separators, 0));
  std::vector<std::string> pieces;
  splitString(pieces, line, seps);
  // Cut reports each field as an offset and a length into the line, not as a copy; ReadFacts reads
  // its fields in the same form.
  std::vector<std::pair<size_t, size_t> > fields;
  Cutter(seps).Cut(line.data(), line.size(), fields);
  Rcpp::CharacterVector split(pieces.size()), cut(fields.size());
  for (size_t k = 0; k < pieces.size(); ++k) SET_STRING_ELT(split, k, vantrel::mkCell(pieces[k]));
  for (size_t k = 0; k < fields.size(); ++k)
    SET_STRING_ELT(cut, k, vantrel::mkCell(line.substr(fields[k].first, fields[k].second)));
  return Rcpp::List::create(Rcpp::Named("split") = split, Rcpp::Named("cut") = cut);
}

void ByAlignment::SetInput(SEXP input) {
  Rcpp::List in(input);
  if (in.size() < 2)
    fail("alignment input: a list of two elements (texts, numbers) is needed; it has %d",
         static_cast<int>(in.size()));
  Rcpp::CharacterVector texts(in[0]);
  if (texts.size() < 5)
    fail("alignment input: element 1 must hold five texts; it holds %d", static_cast<int>(texts.size()));
  const std::string probeFile = vantrel::charText(STRING_ELT(texts, 0));
  alignmentFile = vantrel::charText(STRING_ELT(texts, 1));
  fieldSeparators = vantrel::charText(STRING_ELT(texts, 3));

  Rcpp::NumericVector numbers(in[1]);
  if (numbers.size() < 6)
    fail("alignment input: element 2 must hold six numbers; it holds %d", static_cast<int>(numbers.size()));
  int values[6];
  for (int k = 0; k < 6; ++k) {
    const double v = numbers[k];
    if (std::isnan(v)) fail("alignment input: number %d is NA", k + 1);
    if (!std::isfinite(v)) fail("alignment input: number %d is not finite", k + 1);
    if (!(v > -2147483649.0 && v < 2147483648.0))
      fail("alignment input: number %d is outside the integer range", k + 1);
    values[k] = static_cast<int>(v);
    if (k < 4 && values[k] < 0) fail("alignment input: field number %d is negative", k + 1);
  }
  filterColumn = values[0];
  probeColumn = values[1];
  transcriptColumn = values[2];
  positionColumn = values[3];
  filterLimit = values[4];
  positionOffset = values[5];

  // Any transcript can be named by an alignment line.
  const size_t nLists = exonFrom.empty() ? 0 : exonFrom.size() - 1;
  if (nLists < static_cast<size_t>(txStart.size()))
    fail("exon lists: %.0f elements for %.0f transcripts; every transcript needs one",
         static_cast<double>(nLists), static_cast<double>(txStart.size()));
  BuildTxIndex();

  probeCount = vantrel::readProbeFasta(probeFile, probeIndex, probes, probeNames,
                                       probeLength < 0 ? &sequenceLength : nullptr);
}

void ByAlignment::ReleaseInput() {
  std::vector<Probe>().swap(probes);
  probeIndex = NameIndex();
  std::vector<Hit>().swap(hitStore);
  std::vector<HitRun>().swap(hitRuns);
  std::vector<HitFact>().swap(factStore);
  std::vector<int>().swap(sequenceLength);
}

// Takes strand and mismatch count from the cut fields of one line. A field that is not configured
// or that the line lacks leaves its fact unknown: strand 0, mismatches NA_INTEGER. Nothing but b
// is written.
void ByAlignment::ReadFacts(const char* text,
                            const std::vector<std::pair<size_t, size_t> >& fields,
                            PendingLine& b) const {
  auto field = [&](int k, const char*& p, const char*& e) {
    if (k < 0 || static_cast<size_t>(k) >= fields.size()) return false;
    p = text + fields[k].first;
    e = p + fields[k].second;
    return true;
  };
  const char *p, *e, *p2, *e2;
  b.strand = 0;
  // The three modes differ in what they read: the sign itself; bit 16 of a flag, so 83 (64+16+2+1)
  // is minus and 99 (64+32+2+1) is plus; or the order of two positions, so 200 before 150 is minus
  // and equal positions are plus.
  if (strandMode == STRAND_SIGN && field(strandField, p, e) && p < e && (*p == '+' || *p == '-'))
    b.strand = *p;
  else if (strandMode == STRAND_FLAG && field(strandField, p, e) && p < e)
    b.strand = (readInt(p, e) & 16) ? '-' : '+';
  else if (strandMode == STRAND_ORDER && field(strandField, p, e) && field(strandField2, p2, e2) &&
           p < e && p2 < e2)
    b.strand = readInt(p, e) > readInt(p2, e2) ? '-' : '+';
  b.mismatches = NA_INTEGER;
  // A count is read where the field holds digits (after white space and a
  // sign); other texts leave it unknown.
  auto number = [](const char* q, const char* end) {
    while (q < end && (*q == ' ' || *q == '\t')) ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    return q < end && *q >= '0' && *q <= '9';
  };
  if (mismatchMode == MISMATCH_COUNT && field(mismatchField, p, e) && number(p, e)) {
    b.mismatches = readInt(p, e);
  } else if (mismatchMode == MISMATCH_DESCRIPTORS && field(mismatchField, p, e)) {
    // A list of descriptors has one more entry than commas, so "3:A>G,7:C>T" counts 2; an empty
    // field counts 0, a known value and not NA.
    int n = p < e;
    for (const char* q = p; q < e; ++q) n += *q == ',';
    b.mismatches = n;
  } else if (mismatchMode == MISMATCH_TAG) {
    // The search starts at mismatchField, or at 0 when that is negative, and the first match ends
    // it. The length test keeps memcmp inside the field and asks for at least one character after
    // the prefix: "NM:i:2" gives 2.
    for (size_t k = static_cast<size_t>(std::max(mismatchField, 0)); k < fields.size(); ++k) {
      const char* q = text + fields[k].first;
      if (fields[k].second > 5 && std::memcmp(q, "NM:i:", 5) == 0) {
        b.mismatches = readInt(q + 5, q + fields[k].second);
        break;
      }
    }
  }
}

inline void ByAlignment::AddHit(int probe, const Hit& hit) {
  if (hitRuns.empty() || hitRuns.back().probe != probe || hitRuns.back().count == INT_MAX)
    hitRuns.push_back(HitRun{probe, 0});
  ++hitRuns.back().count;
  hitStore.push_back(hit);
}

std::vector<size_t> ByAlignment::HitsByProbe() {
  const size_t np = probes.size();
  std::vector<size_t> from(np + 1, 0);
  bool inOrder = true;
  for (size_t k = 0; k < hitRuns.size(); ++k) {
    const HitRun& r = hitRuns[k];
    if (r.probe < 0 || static_cast<size_t>(r.probe) >= np)
      fail("alignment hits: probe %d is outside the %.0f probes", r.probe, static_cast<double>(np));
    from[r.probe + 1] += static_cast<size_t>(r.count);
    if (k > 0 && r.probe <= hitRuns[k - 1].probe) inOrder = false;
  }
  for (size_t i = 0; i < np; ++i) from[i + 1] += from[i];
  if (from[np] != hitStore.size())
    fail("alignment hits: runs of %.0f hits for %.0f hits", static_cast<double>(from[np]),
         static_cast<double>(hitStore.size()));
  // An aligner that writes the probes in file order leaves nothing to move.
  if (!inOrder) {
    std::vector<Hit> sorted(hitStore.size());
    std::vector<HitFact> facts(factStore.size());
    const bool withFacts = factStore.size() == hitStore.size();
    std::vector<size_t> at(from.begin(), from.end() - 1);
    size_t pos = 0;
    for (const HitRun& r : hitRuns) {
      std::copy(hitStore.begin() + pos, hitStore.begin() + pos + r.count, sorted.begin() + at[r.probe]);
      if (withFacts)
        std::copy(factStore.begin() + pos, factStore.begin() + pos + r.count, facts.begin() + at[r.probe]);
      at[r.probe] += static_cast<size_t>(r.count);
      pos += static_cast<size_t>(r.count);
    }
    hitStore.swap(sorted);
    factStore.swap(facts);
  }
  std::vector<HitRun>().swap(hitRuns);
  return from;
}

// The outcome of each line, straight into the run's stores and reports.
struct ByAlignment::DirectSink {
  ByAlignment& a;
  void Line() { ++a.report.lines; }
  void UnknownTranscript(const char* p, size_t n) {
    if (a.reportAsData) a.NoteUnknownTranscript(p, n);
  }
  void UnknownProbe(const char* p, size_t n) {
    a.nameBuffer.assign(p, n);
    if (a.unknownProbeNames.insert(a.nameBuffer).second) a.NoteUnknownProbe(a.nameBuffer);
  }
  void Add(int probe, const Hit& hit, const HitFact& fact) {
    a.AddHit(probe, hit);
    if (a.hitRows) a.factStore.push_back(fact);
  }
  template <int STYLE>
  void Record(int probe, int start, int end, int t) {
    a.Classify<STYLE>(start, end, t, a.probes[static_cast<size_t>(probe)].mappings);
  }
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
  uint64_t from = 0, to = 0;        // of a plain file: the bytes whose lines it takes
  std::vector<Hit> hits;
  std::vector<int> hitProbe;
  std::vector<HitFact> facts;
  // Unknown transcripts (false) and probes (true) in the order met.
  std::vector<std::pair<bool, std::string> > unknown;
  std::string error;
  void Clear() {
    text.clear();
    begin = lines = lineCount = tooLong = 0;
    from = to = 0;
    hits.clear();
    hitProbe.clear();
    facts.clear();
    unknown.clear();
    error.clear();
  }
};

struct ByAlignment::BlockSink {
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
  template <int STYLE>
  void Record(int, int, int, int) {
    throw std::logic_error("internal error: Mapping records on a worker thread");
  }
};

namespace {
// Joins every thread of `w` when it goes out of scope, so that no worker
// outlives the data it works on, whatever leaves the scope.
struct JoinAll {
  std::vector<std::thread>& w;
  ~JoinAll() {
    for (std::thread& t : w)
      if (t.joinable()) t.join();
  }
};

// The lines of a block, as LineReader hands out the lines of a file: each
// ends at a line feed, less one carriage return before it. Counts them, and
// stops at one longer than LineReader's cap.
struct BlockLines {
  struct TooLong {
    size_t line;
  };
  const std::string& text;
  size_t pos;
  size_t count = 0;
  bool Next(const char*& line, size_t& n) {
    if (pos >= text.size()) return false;
    line = text.data() + pos;
    const char* lf = static_cast<const char*>(std::memchr(line, '\n', text.size() - pos));
    n = lf ? static_cast<size_t>(lf - line) : text.size() - pos;
    pos += n + 1;
    ++count;
    if (n > LineReader::kMaxLine) throw TooLong{count};
    if (lf && n > 0 && line[n - 1] == '\r') --n;
    return true;
  }
};

#ifndef _WIN32
// Reads n bytes at `at`, fewer at the end of the file.
size_t readAt(int fd, char* p, size_t n, uint64_t at, const std::string& path) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = pread(fd, p + done, n - done, static_cast<off_t>(at + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0)
      throw std::runtime_error("alignment file '" + path + "': read error (errno " +
                               std::to_string(errno) + ")");
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

// The lines that start in bytes [from, to) of a plain file, into `t` from
// `begin` on: the bytes from from - 1 on are read, up to the first
// line start; the last line is completed past `to` (up to the cap, beyond
// which it is left long, for BlockLines to stop at).
void readLinesAt(int fd, uint64_t from, uint64_t to, std::string& t, size_t& begin,
                 const std::string& path) {
  const uint64_t start = from > 0 ? from - 1 : 0;
  t.resize(static_cast<size_t>(to - start));
  t.resize(readAt(fd, &t[0], t.size(), start, path));
  if (from > 0) {
    // A line starts at `q` when byte q - 1 is a line feed: the first one in
    // [from - 1, to - 1) starts this block's lines.
    const size_t look = std::min<size_t>(t.size(), static_cast<size_t>(to - 1 - start));
    const char* lf = static_cast<const char*>(std::memchr(t.data(), '\n', look));
    if (lf == nullptr) {
      t.clear();
      return;
    }
    begin = static_cast<size_t>(lf - t.data()) + 1;
  }
  if (t.size() < to - start || (t.size() > begin && t.back() == '\n')) return;
  size_t last = t.size();
  while (last > begin && t[last - 1] != '\n') --last;
  uint64_t at = start + t.size();
  const size_t chunk = size_t(1) << 16;
  for (;;) {
    const size_t had = t.size();
    t.resize(had + chunk);
    const size_t got = readAt(fd, &t[had], chunk, at, path);
    t.resize(had + got);
    at += got;
    const char* lf = static_cast<const char*>(std::memchr(t.data() + had, '\n', got));
    if (lf) {
      t.resize(static_cast<size_t>(lf - t.data()) + 1);
      return;
    }
    if (got == 0 || t.size() - last > LineReader::kMaxLine) return;
  }
}
#endif
}  // namespace

// Resolves the transcripts of a batch of lines and classifies the lines in
// file order. The memory each look-up and classification will need is asked
// for ahead, so that the waits for memory of many lines overlap.
template <int STYLE, class Sink>
void ByAlignment::ClassifyBatch(std::vector<PendingLine>& batch, const std::string& batchText,
                                size_t& work, Sink& sink) const {
  for (const PendingLine& b : batch) txIndex.PrefetchName(b.hash);
  for (PendingLine& b : batch) {
    b.t = txIndex.Find(batchText.data() + b.name, b.nameLength, b.hash);
    if (b.t >= 0) {
      VANTREL_PREFETCH(&windows[b.t]);
      VANTREL_PREFETCH(&exonFrom[b.t]);
    }
  }
  // The transcript's exon list, then its first exons' positions.
  for (const PendingLine& b : batch)
    if (b.t >= 0 && ExonCount(b.t) > 0) VANTREL_PREFETCH(exonRows.data() + exonFrom[b.t]);
  for (const PendingLine& b : batch) {
    if (b.t < 0 || ExonCount(b.t) == 0) continue;
    const int e = exonRows[exonFrom[b.t]];
    VANTREL_PREFETCH(exonStart.begin() + e);
    VANTREL_PREFETCH(exonEnd.begin() + e);
  }
  Hit hit;
  HitFact fact{NA_INTEGER, NA_INTEGER, 0};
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
    const int64_t start = static_cast<int64_t>(b.position) + windows[t].txStart - positionOffset;
    const int64_t end =
        probeLength >= 0 ? start + probeLength
                         : start + std::max(sequenceLength[static_cast<size_t>(b.probe)], 1) - 1;
    if (!vantrel::fitsInt(start) || !vantrel::fitsInt(end)) continue;
    const int ps = static_cast<int>(start), pe = static_cast<int>(end);
    if (records)
      sink.template Record<STYLE>(b.probe, ps, pe, t);
    else if (overlapRule ? ClassifyHit<STYLE, true>(ps, pe, t, hit)
                         : ClassifyHit<STYLE, false>(ps, pe, t, hit)) {
      if (hitRows) {
        const int64_t pos = static_cast<int64_t>(b.position) - positionOffset + 1;
        fact = HitFact{vantrel::fitsInt(pos) ? static_cast<int>(pos) : NA_INTEGER,
                       b.mismatches, b.strand};
      }
      sink.Add(b.probe, hit, fact);
    }
    work += ExonCount(t);
  }
  batch.clear();
}

// Reads lines and classifies them. A line is used when it has the
// configured fields, names a known transcript, passes the filter and names a
// known probe; an unknown probe is noted once and its lines are passed over.
// Lines that begin with the comment prefix are passed over unread.
template <int STYLE, class Lines, class Sink>
void ByAlignment::ScanLines(Lines& lines, Sink& sink, const LineScan& scan,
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
    return k >= 0 && static_cast<size_t>(k) < probeNames.size() && probeNames[k].size() == n &&
           std::memcmp(probeNames[k].data(), p, n) == 0;
  };
  const size_t batchSize = 32;
  std::vector<PendingLine> batch;
  batch.reserve(batchSize);
  std::string batchText;

  while (lines.Next(text, length)) {
    if (++work > (1u << 18)) {
      work = 0;
      if (interrupts) Rcpp::checkUserInterrupt();
    }
    if (length == 0) continue;
    if (!commentPrefix.empty() && length >= commentPrefix.size() &&
        std::memcmp(text, commentPrefix.data(), commentPrefix.size()) == 0)
      continue;
    // Only the fields up to the last one used are cut.
    scan.cutter.Cut(text, length, fields, scan.most);
    if (fields.size() <= scan.needed) continue;

    // A line is used when its transcript is known (resolved in the batch),
    // its filter value is below the limit and its probe is known; the first
    // two pass a line over silently, in either order.
    const auto& ff = fields[filterColumn];
    if (readInt(text + ff.first, text + ff.first + ff.second) >= filterLimit) continue;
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
    txIndex.PrefetchSlot(b.hash);
    b.name = batchText.size();
    b.nameLength = tf.second;
    batchText.append(text + tf.first, tf.second);
    b.probe = lastProbe;
    b.probeName = batchText.size();
    b.probeLength = lastProbe < 0 ? pf.second : 0;
    if (lastProbe < 0) batchText.append(pname, pf.second);
    const auto& qf = fields[positionColumn];
    b.position = readInt(text + qf.first, text + qf.first + qf.second);
    b.t = -1;
    b.mismatches = NA_INTEGER;
    b.strand = 0;
    if (hitRows) ReadFacts(text, fields, b);
    batch.push_back(b);
    if (batch.size() == batchSize) {
      ClassifyBatch<STYLE>(batch, batchText, work, sink);
      batchText.clear();
    }
  }
  ClassifyBatch<STYLE>(batch, batchText, work, sink);
}

template <int STYLE>
void ByAlignment::MapThreaded(LineReader& reader, const LineScan& scan) {
  const size_t n = static_cast<size_t>(threads);
  std::vector<Block> current(n), previous(n);
  // A plain file (not gzip, not a pipe) is read by the workers themselves,
  // each its own stretch of bytes; else this thread fills the blocks with
  // whole lines while the workers scan the blocks filled before.
  (void)reader.Ahead();
  const uint64_t size = reader.Size();
  int fd = -1;
#ifndef _WIN32
  if (reader.Plain() && size > 0) fd = open(reader.Path().c_str(), O_RDONLY);
#endif
  struct Closer {
    int fd;
    ~Closer() {
#ifndef _WIN32
      if (fd >= 0) close(fd);
#endif
    }
  } closer{fd};
  uint64_t at = 0;
  auto fill = [&](std::vector<Block>& blocks) {
    bool any = false;
    for (Block& b : blocks) {
      b.Clear();
      if (fd < 0) {
        any = reader.AppendLines(b.text, threadBlock) || any;
      } else {
        // Stretches of the file for the workers to read; empty ones past
        // its end.
        b.from = std::min<uint64_t>(at, size);
        b.to = at = std::min<uint64_t>(at + threadBlock, size);
        any = any || b.to > b.from;
      }
    }
    return any;
  };
  auto scanBlock = [this, &scan, fd, &reader](Block& b) {
    try {
#ifndef _WIN32
      if (fd >= 0) readLinesAt(fd, b.from, b.to, b.text, b.begin, reader.Path());
#endif
      BlockLines lines{b.text, b.begin};
      BlockSink sink{b, hitRows};
      try {
        ScanLines<STYLE>(lines, sink, scan, false);
      } catch (BlockLines::TooLong& e) {
        b.tooLong = e.line;
      }
      b.lineCount = lines.count;
    } catch (std::exception& e) {
      b.error = e.what();
    } catch (...) {
      b.error = "alignment file: a worker thread failed";
    }
  };
  DirectSink direct{*this};
  double linesBefore = 0;
  auto merge = [&](std::vector<Block>& blocks) {
    for (Block& b : blocks) {
      if (!b.error.empty()) fail("%s", b.error.c_str());
      if (b.tooLong > 0)
        LineReader::FailTooLong("alignment file", reader.Path(),
                                linesBefore + static_cast<double>(b.tooLong));
      linesBefore += static_cast<double>(b.lineCount);
      report.lines += b.lines;
      for (const auto& u : b.unknown)
        u.first ? direct.UnknownProbe(u.second.data(), u.second.size())
                : direct.UnknownTranscript(u.second.data(), u.second.size());
      for (size_t k = 0; k < b.hits.size(); ++k)
        direct.Add(b.hitProbe[k], b.hits[k], hitRows ? b.facts[k] : HitFact{NA_INTEGER, NA_INTEGER, 0});
      b.Clear();
    }
  };
  bool more = fill(current);
  while (more) {
    {
      std::vector<std::thread> workers;
      workers.reserve(n);
      // Every worker is joined before this scope is left, also when reading
      // or merging fails.
      const JoinAll joiner{workers};
      for (Block& b : current)
        if (!b.text.empty() || b.to > b.from) workers.emplace_back(scanBlock, std::ref(b));
      // While they run: the blocks before them go into the run's stores,
      // and the next blocks are read (or marked out).
      merge(previous);
      more = fill(previous);
    }
    Rcpp::checkUserInterrupt();
    current.swap(previous);
    if (!more) merge(previous);
  }
}

// Streams the alignment file once, on this thread or on worker threads
// (never for Mapping records), then reduces every probe, in probe order.
template <int STYLE>
void ByAlignment::MapAlignments() {
  LineReader reader(alignmentFile, "alignment file");
  LineScan scan{Cutter(fieldSeparators), 0, 0};
  scan.needed = static_cast<size_t>(std::max(std::max(filterColumn, probeColumn),
                                             std::max(transcriptColumn, positionColumn)));
  // The facts of per-hit results may need further fields; a tag is looked
  // for in every field.
  scan.most = scan.needed + 1;
  if (hitRows) {
    if (strandMode != STRAND_NONE) scan.most = std::max(scan.most, static_cast<size_t>(strandField) + 1);
    if (strandMode == STRAND_ORDER) scan.most = std::max(scan.most, static_cast<size_t>(strandField2) + 1);
    if (mismatchMode != MISMATCH_NONE) scan.most = std::max(scan.most, static_cast<size_t>(mismatchField) + 1);
    if (mismatchMode == MISMATCH_TAG) scan.most = SIZE_MAX;
  }
  if (records) MakeReferenceCopies();
  hitStore.clear();
  hitRuns.clear();
  factStore.clear();
  // Room for a hit per line of 64 bytes or more (aligner lines are longer),
  // so that the store does not move as it grows; pages never written cost
  // nothing.
  if (!records) hitStore.reserve(std::min<size_t>(reader.Size() / 64, size_t(1) << 26));
  if (hitRows) factStore.reserve(hitStore.capacity());
  hitRuns.reserve(probes.size() + 1);

  if (threads > 1 && !records) {
    MapThreaded<STYLE>(reader, scan);
  } else {
    DirectSink sink{*this};
    ScanLines<STYLE>(reader, sink, scan, true);
  }

  if (STYLE == STYLE_EXON_INTRON && verbose) Rprintf("MappingToResult()\n");
  ReduceProbes();
}

// Reduces every probe's hits (or Mapping records) to its row, in probe
// order.
void ByAlignment::ReduceProbes() {
  if (records) {
    for (size_t i = 0; i < probes.size(); ++i) {
      if ((i & 0xFFF) == 0) Rcpp::checkUserInterrupt();
      MappingToResult(std::move(probes[i].mappings), static_cast<int>(i));
      probes[i].mappings.clear();
    }
    return;
  }
  const std::vector<size_t> from = HitsByProbe();
  size_t withHits = 0;
  for (size_t i = 0; i < probes.size(); ++i) withHits += from[i + 1] > from[i];
  ReserveRows(withHits, hitStore.size());
  // Sorting many hits compares many gene ids: as ranks, they cost no text
  // reads.
  // On worker threads, every probe's list is sorted first, the probes cut
  // into runs of about equal numbers of hits; the rows are then recorded on
  // this thread, in probe order. The sort then compares gene ranks and the
  // texts read ahead, never R's strings.
  const size_t np = probes.size();
  const bool sortApart = threads > 1 && hitStore.size() >= 4096;
  if (hitStore.size() >= geneIdView.size() || sortApart) BuildGeneRanks();
  const bool withFacts = hitRows && factStore.size() == hitStore.size();
  if (sortApart) {
    ReadExonIds();
    const size_t n = static_cast<size_t>(threads);
    std::vector<size_t> cut(n + 1, np);
    cut[0] = 0;
    for (size_t k = 1, i = 0; k < n; ++k) {
      const size_t want = hitStore.size() / n * k;
      while (i < np && from[i] < want) ++i;
      cut[k] = i;
    }
    std::vector<std::string> errors(n);
    {
      std::vector<std::thread> workers;
      const JoinAll joiner{workers};
      for (size_t k = 0; k < n; ++k)
        workers.emplace_back([&, k] {
          try {
            SortScratch scratch;
            for (size_t i = cut[k]; i < cut[k + 1]; ++i)
              SortHits(hitStore.data() + from[i], from[i + 1] - from[i],
                       withFacts ? factStore.data() + from[i] : nullptr, scratch);
          } catch (std::exception& e) {
            errors[k] = e.what();
          } catch (...) {
            errors[k] = "sorting hits failed";
          }
        });
    }
    std::vector<std::string_view>().swap(exonIdView);
    for (const std::string& e : errors)
      if (!e.empty()) fail("alignment hits: %s", e.c_str());
  }
  for (size_t i = 0; i < np; ++i) {
    if ((i & 0xFFF) == 0) Rcpp::checkUserInterrupt();
    // The lists are not read again, so each is reduced in place; the facts
    // follow their hits into key order.
    ReduceHits(hitStore.data() + from[i], from[i + 1] - from[i], static_cast<int>(i),
               withFacts ? factStore.data() + from[i] : nullptr, sortApart);
  }
  std::vector<Hit>().swap(hitStore);
  if (hitRows) {
    if (withFacts) hitFacts.swap(factStore);
    hitFactFrom = from;
  }
}

void ByAlignment::GetMapping_INTRONEXON() { MapAlignments<STYLE_EXON_INTRON>(); }
void ByAlignment::GetMapping_NO_INTRONEXON() { MapAlignments<STYLE_GENE>(); }
void ByAlignment::GetMapping_EXON_NO_INTRON() { MapAlignments<STYLE_EXON_ONLY>(); }

SEXP annotateByAlignment(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6,
                         SEXP a7, SEXP a8, SEXP a9, SEXP a10) {
  return Drive<ByAlignment>(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, [](ByAlignment&) {});
}
