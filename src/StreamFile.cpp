// Annotating a probe file into a result file in one pass, without R
// strings per line or cell: the lines are read from the source (plain,
// gzip or BGZF; stdin), cut and checked here, a chunk at a time; each chunk
// is annotated by the location engine (AnnotateChunkText, the one place
// that knows the engine's insides) and written as text rows to the sink,
// whose BGZF blocks htslib compresses on its worker threads. Memory holds
// one chunk. The counts, the repeated IDs, the unknown chromosomes and the
// order of the rows (for an index) are over the whole input.

#include <Rcpp.h>
#include <htslib/hfile.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ByLocation.h"
#include "FileStreams.h"
#include "Numbers.h"
#include "Workers.h"

namespace {

enum { FORMAT_BED = 0, FORMAT_GFF3 = 1, FORMAT_GTF = 2 };
const int64_t kTopPosition = 2147483646;  // the largest position the engine takes

// One probe of a chunk: its line, ID and chromosome as offsets into the
// chunk's texts, its 1-based closed positions, its file line, its strand
// ('+', '-' or '*') and its engine slot (the index among the chunk's probes
// of a known group, or -1), set when the chunk is annotated.
struct ChunkProbe {
  size_t lineFrom, lineLen, idFrom, idLen, chrFrom, chrLen;
  int start, end;
  double line;
  int slot;
  char strand;
};

struct Chunk {
  std::string lines;  // each probe's line, as the file has it
  std::string ids;    // each probe's ID
  std::vector<ChunkProbe> probes;
  // The probes of known groups, in chunk order: their group's R string,
  // start and end, for the engine.
  std::vector<SEXP> group;
  std::vector<int> start, end;
  void Clear() {
    lines.clear();
    ids.clear();
    probes.clear();
    group.clear();
    start.clear();
    end.clear();
  }
};

// The IDs seen over the whole input, as 64-bit hashes in an open-addressing
// table (a set of the texts would outgrow memory on a file of 100 million
// probes): the lowest bit of a slot marks an ID already counted as repeated.
// Two distinct IDs share a hash with a chance of about n^2 / 2^64 (1 in
// 2,000 for 100 million IDs), which would report one repeat too many.
class SeenIds {
 public:
  // Room for `n` IDs in one table, so that a large file does not hold the
  // old table and its double at once while it grows.
  void Reserve(double n) {
    size_t size = slots_.empty() ? size_t(1) << 16 : slots_.size();
    while (static_cast<double>(size) * 4 < n * 5 && size < (size_t(1) << 40)) size *= 2;
    if (size > slots_.size()) Rehash(size);
  }
  // True when `id` was seen before and not yet counted as repeated.
  bool AddRepeated(std::string_view id) {
    // At most four fifths full: 100 million IDs take 2^27 slots (1 GB).
    if ((used_ + 1) * 5 > slots_.size() * 4) Grow();
    uint64_t h = std::hash<std::string_view>()(id) * 0x9e3779b97f4a7c15ULL;
    h = (h ^ (h >> 29)) & ~uint64_t(1);
    if (h == 0) h = 2;
    const size_t mask = slots_.size() - 1;
    for (size_t s = (h >> 1) & mask;; s = (s + 1) & mask) {
      uint64_t& v = slots_[s];
      if (v == 0) {
        v = h;
        ++used_;
        return false;
      }
      if ((v & ~uint64_t(1)) == h) {
        if (v & 1) return false;
        v |= 1;
        return true;
      }
    }
  }

 private:
  void Grow() { Rehash(slots_.empty() ? size_t(1) << 16 : slots_.size() * 2); }
  void Rehash(size_t size) {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(size, 0);
    const size_t mask = slots_.size() - 1;
    for (const uint64_t v : old) {
      if (v == 0) continue;
      size_t s = ((v & ~uint64_t(1)) >> 1) & mask;
      while (slots_[s] != 0) s = (s + 1) & mask;
      slots_[s] = v;
    }
  }
  std::vector<uint64_t> slots_;
  size_t used_ = 0;
};

// What one thread needs to write rows as text: the cells of the distinct
// rows and hits it has written, kept for the probes that share them, and
// its rows.
struct RowFormatter {
  std::string rowTexts, hitTexts, out;
  std::vector<size_t> rowFrom, rowTo, hitFrom, hitTo;
  std::vector<int> runs;
  RowTexts texts;  // the row being joined
  double rows = 0;
  void Reset(size_t distinct, size_t hits, bool perHit) {
    rowTexts.clear();
    hitTexts.clear();
    out.clear();
    rows = 0;
    if (perHit) {
      hitFrom.assign(hits, SIZE_MAX);
      hitTo.assign(hits, 0);
    } else {
      rowFrom.assign(distinct, SIZE_MAX);
      rowTo.assign(distinct, 0);
    }
  }
};

// The location engine on chunks: the reference is built once; each chunk's
// probes are mapped and reduced as one run's (on this thread), and their
// rows then written as text from the distinct rows' hits over the const
// Reference (RowTexts), which reads no R object, so that several threads
// write a chunk's rows at once. The cells are those annotateByLocation()
// gives.
class ChunkAnnotator : public ByLocation {
 public:
  explicit ChunkAnnotator(SEXP options) : ByLocation(options) {}

  // Builds the reference and the views of its texts the rows are written
  // from.
  void Prepare(const ReferenceArgs& reference);

  // Maps the chunk's probes of known groups (AnnotateChunkText, the one
  // entry to the engine's mapping); then AppendCells and AppendHitRows
  // write each probe's annotation as text.
  void AnnotateChunkText(const Chunk& chunk);
  size_t DistinctRowCount() const { return distinct.Count(); }
  size_t HitCount() const { return distinct.HitCount(); }
  bool PerHit() const { return options.hitRows; }
  const std::unordered_map<std::string, int>& GroupIndex() const { return ref().groupIndex; }
  // A formatter's texts over this run's reference.
  RowTexts Texts() const { return RowTexts(ref(), options.endShift); }
  // Appends the tab-separated annotation cells of the probe in engine slot
  // `slot` (-1: none, the row of a probe without mappings), each after a
  // tab, then (with `nearest`) the three nearest-TSS cells.
  void AppendCells(int slot, RowFormatter& f, std::string& out) const;
  // Appends the probe's per-hit rows: for each hit (one row for a probe
  // without hits), `lead`, a tab, its probe number, a tab, `id`, the hit's
  // cells each after a tab, the nearest-TSS cells, a line feed. Returns the
  // rows written.
  size_t AppendHitRows(int slot, std::string_view lead, double number, std::string_view id,
                       RowFormatter& f, std::string& out) const;

 private:
  // Per transcript row its strand.
  std::vector<std::string_view> txStrandView_;
  const int* txStartAt_ = nullptr;
  const int* txEndAt_ = nullptr;
  std::string none_, noHit_;
  void AppendRowText(int d, RowFormatter& f) const;
  void AppendHitText(const Hit& hit, std::string& out) const;
  void AppendNearest(int slot, std::string& out) const;
};

void ChunkAnnotator::Prepare(const ReferenceArgs& reference) {
  SetData(reference);
  const Reference& r = ref();
  const size_t nTx = r.TranscriptCount(), nCols = r.geneColumns.size();
  txStrandView_.resize(nTx);
  for (size_t t = 0; t < nTx; ++t)
    txStrandView_[t] = vantrel::textOf(STRING_ELT(r.txStrand, static_cast<R_xlen_t>(t)));
  txStartAt_ = INTEGER(r.txStart);
  txEndAt_ = INTEGER(r.txEnd);
  none_ = "\tNA\tNA\tintragenic\tNA\tNA\tNA";
  none_.append(nCols, '\t');
  noHit_ = "\tNA\tNA\tintragenic\tNA\tNA\tNA\tNA";
  for (size_t j = 0; j < nCols; ++j) noHit_.append("\tNA");
}

// The cells of distinct row d, each after a tab, into f.rowTexts: the
// engine's texts of the row (RowTexts), one location per run of equal keys.
void ChunkAnnotator::AppendRowText(int d, RowFormatter& f) const {
  const Hit* hits = distinct.Hits(d);
  const size_t n = distinct.Size(d);
  f.runs.clear();
  for (size_t i = 0; i < n; ++i)
    if (i == 0 || keyOrder.Compare(hits[i], hits[f.runs.back()]) != 0) f.runs.push_back(static_cast<int>(i));
  const size_t cols = COL_FIXED + ref().geneColumns.size();
  f.texts.Describe(hits, n, f.runs.data(), f.runs.size(), 0, cols);
  f.texts.Join(0, cols);
  for (size_t c = 0; c < cols; ++c) {
    f.rowTexts.push_back('\t');
    f.rowTexts.append(f.texts.Text(c));
  }
}

void ChunkAnnotator::AnnotateChunkText(const Chunk& chunk) {
  const size_t m = chunk.group.size();
  probeTxGroup = Rcpp::CharacterVector(static_cast<R_xlen_t>(m));
  probeStart = Rcpp::IntegerVector(static_cast<R_xlen_t>(m));
  probeEnd = Rcpp::IntegerVector(static_cast<R_xlen_t>(m));
  for (size_t k = 0; k < m; ++k) SET_STRING_ELT(probeTxGroup, static_cast<R_xlen_t>(k), chunk.group[k]);
  if (m) {
    std::memcpy(INTEGER(probeStart), chunk.start.data(), m * sizeof(int));
    std::memcpy(INTEGER(probeEnd), chunk.end.data(), m * sizeof(int));
  }
  probeCount = static_cast<int>(m);
  SetResult(probeCount);
  nearby.clear();
  switch (options.mappingStyle) {
    case STYLE_EXON_INTRON: GetMapping_INTRONEXON(); break;
    case STYLE_GENE: GetMapping_NO_INTRONEXON(); break;
    case STYLE_EXON_ONLY: GetMapping_EXON_NO_INTRON(); break;
    default: break;
  }
}

// One hit's cells: gene_id, txname, loctype, locnum, tx_start, tx_end,
// tx_strand, then the gene columns, as the per-hit result gives them.
void ChunkAnnotator::AppendHitText(const Hit& hit, std::string& out) const {
  const int t = hit.t;
  out.push_back('\t');
  const Reference& r = ref();
  out.append(r.GeneId(t));
  out.push_back('\t');
  out.append(r.TxName(t));
  out.push_back('\t');
  out.append(vantrel::typeText(hit.type));
  out.push_back('\t');
  if (hit.num >= 0)
    out.append(r.ExonId(hit.num));
  else if (hit.num == LOCNUM_FIRST_INTRON || hit.num == LOCNUM_INNER_INTRON)
    out.append(vantrel::numCodeText(hit.num));
  else
    out.append("NA");
  out.push_back('\t');
  vantrel::appendInt(out, txStartAt_[t]);
  out.push_back('\t');
  const int64_t last = static_cast<int64_t>(txEndAt_[t]) + options.endShift;
  if (last > INT_MIN && last <= INT_MAX)
    vantrel::appendInt(out, last);
  else
    out.append("NA");
  out.push_back('\t');
  out.append(txStrandView_[t]);
  const int g = r.GeneRowOfTx(t);
  for (size_t j = 0; j < r.geneColumns.size(); ++j) {
    out.push_back('\t');
    out.append(g < 0 || g >= r.geneColumns[j].size() ? std::string_view("NA") : r.GeneText(j, g));
  }
}

size_t ChunkAnnotator::AppendHitRows(int slot, std::string_view lead, double number,
                                     std::string_view id, RowFormatter& f, std::string& out) const {
  const int d = slot < 0 ? PROBE_NO_HITS : probeRow[slot];
  const size_t from = d >= 0 ? distinct.From(d) : 0, to = d >= 0 ? distinct.To(d) : 0;
  auto start = [&] {
    out.append(lead.data(), lead.size());
    out.push_back('\t');
    vantrel::appendInt(out, static_cast<int64_t>(number));
    out.push_back('\t');
    out.append(id.data(), id.size());
  };
  if (from == to) {
    start();
    out.append(noHit_);
    AppendNearest(slot, out);
    out.push_back('\n');
    return 1;
  }
  for (size_t h = from; h < to; ++h) {
    if (f.hitFrom[h] == SIZE_MAX) {
      f.hitFrom[h] = f.hitTexts.size();
      AppendHitText(distinct.HitAt(h), f.hitTexts);
      f.hitTo[h] = f.hitTexts.size();
    }
    start();
    out.append(f.hitTexts, f.hitFrom[h], f.hitTo[h] - f.hitFrom[h]);
    AppendNearest(slot, out);
    out.push_back('\n');
  }
  return to - from;
}

void ChunkAnnotator::AppendCells(int slot, RowFormatter& f, std::string& out) const {
  const int d = slot < 0 ? PROBE_NO_HITS : probeRow[slot];
  if (d < 0) {
    // No hit, or a group the reference lacks (never reduced): the row of a
    // probe without mappings.
    out.append(none_);
  } else {
    if (f.rowFrom[d] == SIZE_MAX) {
      f.rowFrom[d] = f.rowTexts.size();
      AppendRowText(d, f);
      f.rowTo[d] = f.rowTexts.size();
    }
    out.append(f.rowTexts, f.rowFrom[d], f.rowTo[d] - f.rowFrom[d]);
  }
  AppendNearest(slot, out);
}

void ChunkAnnotator::AppendNearest(int slot, std::string& out) const {
  if (!options.nearest) return;
  const Nearby near = slot < 0 || static_cast<size_t>(slot) >= nearby.size() ? Nearby{-1, 0} : nearby[slot];
  if (near.row < 0) {
    out.append("\tNA\tNA\tNA");
    return;
  }
  out.push_back('\t');
  out.append(ref().GeneId(near.row));
  out.push_back('\t');
  out.append(ref().TxName(near.row));
  out.push_back('\t');
  if (near.distance == NA_INTEGER)
    out.append("NA");
  else
    vantrel::appendInt(out, near.distance);
}

// A count with thousands separators: 1,234,567.
std::string withThousands(double x) {
  std::string digits = std::to_string(static_cast<long long>(x + 0.5));
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// The fields of a tab-separated line: (offset, length) pairs.
void cutTabs(const char* p, size_t n, std::vector<std::pair<size_t, size_t> >& f) {
  f.clear();
  size_t from = 0;
  for (;;) {
    const void* tab = std::memchr(p + from, '\t', n - from);
    if (!tab) break;
    const size_t at = static_cast<const char*>(tab) - p;
    f.emplace_back(from, at - from);
    from = at + 1;
  }
  f.emplace_back(from, n - from);
}

bool isRSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool startsWord(const char* p, size_t n, const char* word) {
  const size_t k = std::strlen(word);
  return n >= k && std::memcmp(p, word, k) == 0 && (n == k || p[k] == ' ' || p[k] == '\t');
}

bool plainDigits(const char* p, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

// The value of attribute `key` in a GFF3 (`key=value`) or GTF (`key
// "value"` or `key value`) attribute text: false when it is absent. A key
// counts at the text's start or after a ';', after white space.
bool attributeValue(const char* a, size_t n, const char* key, bool gff3, std::string_view& v) {
  const size_t k = std::strlen(key);
  for (size_t at = 0; at <= n;) {
    size_t i = at;
    while (i < n && isRSpace(a[i])) ++i;
    if (i + k <= n && std::memcmp(a + i, key, k) == 0) {
      size_t j = i + k;
      if (gff3) {
        if (j < n && a[j] == '=') {
          size_t e = j + 1;
          while (e < n && a[e] != ';') ++e;
          v = std::string_view(a + j + 1, e - j - 1);
          return true;
        }
      } else if (j < n && isRSpace(a[j])) {
        while (j < n && isRSpace(a[j])) ++j;
        if (j < n && a[j] == '"') {
          const void* q = std::memchr(a + j + 1, '"', n - j - 1);
          if (q) {
            v = std::string_view(a + j + 1, static_cast<const char*>(q) - (a + j + 1));
            return true;
          }
        }
        size_t e = j;
        while (e < n && a[e] != ';' && !isRSpace(a[e])) ++e;
        v = std::string_view(a + j, e - j);
        return true;
      }
    }
    const void* semi = at < n ? std::memchr(a + at, ';', n - at) : nullptr;
    if (!semi) break;
    at = static_cast<const char*>(semi) - a + 1;
  }
  return false;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text as R shows a string value: in double quotes.
std::string quoted(const char* p, size_t n) {
  std::string s = "\"";
  for (size_t i = 0; i < n && i < 60; ++i) {
    if (p[i] == '"' || p[i] == '\\') s.push_back('\\');
    s.push_back(p[i]);
  }
  return s + (n > 60 ? "...\"" : "\"");
}

// A whole run: the settings R gives, the state kept over the whole input.
class FileRun {
 public:
  FileRun(vantrel::LineSource* src, vantrel::OutputSink* sink, SEXP settings, SEXP options)
      : src_(src), sink_(sink), engine_(std::make_shared<ChunkAnnotator>(options)) {
    Rcpp::List set(settings);
    format_ = Rcpp::as<int>(set["format"]);
    shown_ = Rcpp::as<std::string>(set["shown"]);
    // At most `chunkSize` probes are annotated at a time, and no more than
    // a batch that stays in the processor's caches.
    chunkSize_ = std::min(Rcpp::as<double>(set["chunkSize"]), 131072.0);
    progress_ = Rcpp::as<bool>(set["progress"]);
    strandSpecific_ = Rcpp::as<bool>(set["strandSpecific"]);
    autoStyle_ = Rcpp::as<bool>(set["autoStyle"]);
    index_ = Rcpp::as<bool>(set["index"]);
    threads_ = Rcpp::as<int>(set["threads"]);
    for (const std::string& c : Rcpp::as<std::vector<std::string> >(set["knownChr"])) knownChr_.insert(c);
    leadNames_ = Rcpp::as<std::vector<std::string> >(set["leadNames"]);
    annoNames_ = Rcpp::as<std::vector<std::string> >(set["annoNames"]);
  }
  void Prepare(const ReferenceArgs& reference) { engine_->Prepare(reference); }
  void Run(SEXP prefix);
  SEXP Summary() const;

 private:
  // Errors of the reading side are std::runtime_error, never R's: the
  // reader thread raises them too.
  [[noreturn]] void LineFail(double line, const std::string& what) const {
    throw std::runtime_error("`file`: line " + std::to_string(static_cast<long long>(line)) + " of " + shown_ + " " + what);
  }
  // The reading side (no R API: it runs on the reader thread): lines into
  // the chunk `fill_`.
  void TakeLine(const char* p, size_t n);
  void AddProbe(const char* p, size_t n, std::string_view chr, int64_t start, int64_t end,
                std::string_view id, bool defaultId, char strand);
  void FollowOrder(std::string_view chr, int start, double line);
  void ReadChunk();
  // The writing side, on this thread.
  int SlotOf(Chunk& chunk, std::string_view chr, char strand);
  void Process(Chunk& chunk);
  void WriteHeader();
  void ShowProgress(bool last);

  vantrel::LineSource* src_;
  vantrel::OutputSink* sink_;
  std::shared_ptr<ChunkAnnotator> engine_;
  int format_;
  std::string shown_;
  double chunkSize_;
  bool progress_, strandSpecific_, autoStyle_, index_;
  int threads_;  // more than 1: the input is read on a thread of its own
  std::unordered_set<std::string> knownChr_;
  std::vector<std::string> leadNames_, annoNames_;

  Chunk chunks_[2];
  std::vector<RowFormatter> formatters_;
  Chunk* fill_ = &chunks_[0];
  std::atomic<int64_t> bytesRead_{0};
  bool headerWritten_ = false;
  std::vector<std::pair<size_t, size_t> > fields_;
  std::string decoded_;
  double line_ = 0;          // lines read so far
  bool firstKept_ = true;    // no probe line (nor BED header) met yet
  bool ended_ = false;       // a GFF's ##FASTA line was met
  size_t width_ = 0;         // fields of the input's columns in the output; 0 until the header
  double probes_ = 0, rows_ = 0;
  // Group look-ups by chromosome (and strand): the engine's group string,
  // or null for a group the reference lacks; whether the chromosome is one
  // the annotation has.
  struct GroupSlot {
    SEXP chars;
    bool knownChr;
  };
  std::unordered_map<std::string, GroupSlot> groups_;
  std::string groupKey_, lastKey_;
  GroupSlot last_{nullptr, false};
  bool haveLast_ = false;
  vantrel::KeptStrings kept_;
  std::vector<std::string> lostChr_;
  std::unordered_set<std::string> lostSeen_;
  double lost_ = 0;
  SeenIds seen_;
  double repeated_ = 0;
  std::vector<std::string> repeatedExamples_;
  // Sorted by position so far: each chromosome in one stretch, starts not
  // going down within it.
  bool sorted_ = true;
  std::string why_, orderChr_;
  int orderPos_ = 0;
  bool orderStarted_ = false;
  std::unordered_set<std::string> orderSeen_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now(), shownAt_ = started_;
};

int FileRun::SlotOf(Chunk& chunk, std::string_view chr, char strand) {
  groupKey_.assign(chr.data(), chr.size());
  if (strandSpecific_) groupKey_.push_back(strand);
  if (!haveLast_ || groupKey_ != lastKey_) {
    auto it = groups_.find(groupKey_);
    if (it == groups_.end()) {
      std::string c(chr.data(), chr.size());
      bool known = knownChr_.count(c) > 0;
      if (!known && autoStyle_) {
        // The other naming style: "chr" added or dropped, chrM for MT.
        std::string alt = c == "chrM" ? "MT" : c == "MT" ? "chrM" :
                          c.compare(0, 3, "chr") == 0 ? c.substr(3) : "chr" + c;
        if (knownChr_.count(alt)) {
          c = alt;
          known = true;
        }
      }
      if (!known && lostSeen_.insert(c).second) lostChr_.push_back(c);
      GroupSlot g{nullptr, known};
      if (known) {
        const std::string group = strandSpecific_ ? c + ":" + strand : c;
        if (engine_->GroupIndex().count(group)) g.chars = kept_.Keep(vantrel::mkCell(group));
      }
      it = groups_.emplace(groupKey_, g).first;
    }
    last_ = it->second;
    lastKey_ = groupKey_;
    haveLast_ = true;
  }
  if (!last_.knownChr) {
    lost_ += 1;
    return -1;
  }
  if (last_.chars == nullptr) return -1;
  chunk.group.push_back(last_.chars);
  return static_cast<int>(chunk.group.size() - 1);
}

void FileRun::FollowOrder(std::string_view chr, int start, double line) {
  if (!sorted_) return;
  auto fault = [&](const char* what) {
    sorted_ = false;
    why_ = "line " + std::to_string(static_cast<long long>(line)) + " of " + shown_ + " (" +
           std::string(chr) + ":" + std::to_string(start) + ") " + what;
  };
  if (orderStarted_ && chr == orderChr_) {
    if (start < orderPos_) return fault("starts before the line above it");
  } else {
    std::string c(chr);
    if (!orderSeen_.insert(c).second) return fault("is on a chromosome that came earlier");
    orderChr_ = c;
    orderStarted_ = true;
  }
  orderPos_ = start;
}

void FileRun::AddProbe(const char* p, size_t n, std::string_view chr, int64_t start, int64_t end,
                       std::string_view id, bool defaultId, char strand) {
  if (start < 1 || start > kTopPosition || end < 1 || end > kTopPosition)
    LineFail(line_, "has the probe " + std::to_string(static_cast<long long>(start)) + "-" +
                        std::to_string(static_cast<long long>(end)) +
                        " (1-based); positions run from 1 to " + std::to_string(kTopPosition));
  if (strandSpecific_ && strand == '*')
    throw std::runtime_error("`strandSpecific = TRUE` needs every probe on strand \"+\" or \"-\"; line " +
               std::to_string(static_cast<long long>(line_)) + " of " + shown_ + " has none");
  if (width_ == 0) width_ = format_ == FORMAT_BED ? std::max<size_t>(3, fields_.size()) : 9;
  if (fields_.size() > width_)
    LineFail(line_, "has " + std::to_string(fields_.size()) + " fields; the first probe line has " +
                        std::to_string(width_) + ", the output's columns of the input");
  Chunk& chunk = *fill_;
  ChunkProbe probe;
  probe.lineFrom = chunk.lines.size();
  chunk.lines.append(p, n);
  for (size_t f = n > 0 ? fields_.size() : 0; f < width_; ++f) chunk.lines.push_back('\t');
  probe.lineLen = chunk.lines.size() - probe.lineFrom;
  probe.chrFrom = probe.lineFrom + static_cast<size_t>(chr.data() - p);
  probe.chrLen = chr.size();
  probe.idFrom = chunk.ids.size();
  if (defaultId) {
    chunk.ids.append(chr.data(), chr.size());
    chunk.ids.push_back(':');
    vantrel::appendInt(chunk.ids, start);
    chunk.ids.push_back('-');
    vantrel::appendInt(chunk.ids, end);
  } else {
    chunk.ids.append(id.data(), id.size());
  }
  probe.idLen = chunk.ids.size() - probe.idFrom;
  probe.start = static_cast<int>(start);
  probe.end = static_cast<int>(end);
  probe.line = line_;
  probe.slot = -1;
  probe.strand = strand;
  chunk.probes.push_back(probe);
  const std::string_view shownId(chunk.ids.data() + probe.idFrom, probe.idLen);
  if (seen_.AddRepeated(shownId)) {
    repeated_ += 1;
    if (repeatedExamples_.size() < 4) repeatedExamples_.emplace_back(shownId);
  }
  if (index_) FollowOrder(chr, probe.start, line_);
}

void FileRun::TakeLine(const char* p, size_t n) {
  line_ += 1;
  if (ended_) return;
  if (n == 0 || p[0] == '#') {
    if (format_ != FORMAT_BED && n == 7 && std::memcmp(p, "##FASTA", 7) == 0) ended_ = true;
    return;
  }
  cutTabs(p, n, fields_);
  auto field = [&](size_t k) { return std::string_view(p + fields_[k].first, fields_[k].second); };
  auto number = [&](size_t k, const char* col) {
    int64_t v = 0;
    if (vantrel::ReadWhole(p + fields_[k].first, fields_[k].second, 0, kTopPosition, v) !=
        vantrel::WholeFault::None)
      throw std::runtime_error("`file`: column " + std::string(col) + " of " + shown_ +
                 " must hold whole numbers from 0 to " + std::to_string(kTopPosition) +
                 " (digits only); line " + std::to_string(static_cast<long long>(line_)) + " has " +
                 quoted(p + fields_[k].first, fields_[k].second));
    return v;
  };
  auto strandOf = [&](size_t k) -> char {
    if (k >= fields_.size()) return '*';
    const std::string_view s = field(k);
    if (s == "." || s == "*") return '*';
    if (s == "+" || s == "-") return s[0];
    LineFail(line_, "has the strand " + quoted(s.data(), s.size()) + "; a strand is \"+\", \"-\", \"*\" or \".\"");
  };
  if (format_ == FORMAT_BED) {
    if (startsWord(p, n, "track") || startsWord(p, n, "browser")) return;
    const bool first = firstKept_;
    firstKept_ = false;
    // A header line (chrom, chromStart, chromEnd, ...) before the first
    // probe line: its second and third fields are not numbers.
    if (first && fields_.size() >= 3 && !plainDigits(p + fields_[1].first, fields_[1].second) &&
        !plainDigits(p + fields_[2].first, fields_[2].second))
      return;
    if (fields_.size() < 3)
      LineFail(line_, "has " + std::to_string(fields_.size()) + " field(s); a BED line needs at least 3");
    int64_t start = number(1, "2 (chromStart)") + 1, end = number(2, "3 (chromEnd)");
    if (start == end + 1) {
      // An insertion point: the two bases either side of it.
      start = std::max<int64_t>(start - 1, 1);
      end += 1;
    }
    std::string_view id;
    const bool named = fields_.size() >= 4 && fields_[3].second > 0 && field(3) != ".";
    if (named) id = field(3);
    AddProbe(p, n, field(0), start, end, id, !named, strandOf(5));
    return;
  }
  const bool gff3 = format_ == FORMAT_GFF3;
  if (fields_.size() < 9)
    LineFail(line_, "has " + std::to_string(fields_.size()) + " field(s); a " +
                        (gff3 ? "GFF3" : "GTF") + " line needs at least 9");
  const int64_t start = number(3, "4 (start)"), end = number(4, "5 (end)");
  const std::string_view attrs = field(8);
  std::string_view id;
  bool found = false;
  static const char* const gff3Keys[] = {"ID", "Name", nullptr};
  static const char* const gtfKeys[] = {"probe_id", "name", "gene_id", nullptr};
  for (const char* const* key = gff3 ? gff3Keys : gtfKeys; *key && !found; ++key)
    found = attributeValue(attrs.data(), attrs.size(), *key, gff3, id);
  if (found && gff3 && id.find('%') != std::string_view::npos) {
    if (id.find("%00") != std::string_view::npos)
      LineFail(line_, "has an ID holding %00 (a NUL byte), which no R text can hold");
    decoded_.clear();
    for (size_t i = 0; i < id.size(); ++i) {
      int hi, lo;
      if (id[i] == '%' && i + 2 < id.size() && (hi = hexDigit(id[i + 1])) >= 0 &&
          (lo = hexDigit(id[i + 2])) >= 0) {
        decoded_.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
      } else {
        decoded_.push_back(id[i]);
      }
    }
    id = decoded_;
  }
  AddProbe(p, n, field(0), start, end, id, !found, strandOf(6));
}
void FileRun::WriteHeader() {
  headerWritten_ = true;
  std::string& b = sink_->buffer;
  for (size_t k = 0; k < width_; ++k) {
    if (k < leadNames_.size())
      b.append(leadNames_[k]);
    else
      b.append("V" + std::to_string(k + 1));
    b.push_back('\t');
  }
  for (size_t k = 0; k < annoNames_.size(); ++k) {
    if (k) b.push_back('\t');
    b.append(annoNames_[k]);
  }
  b.push_back('\n');
}

void FileRun::ShowProgress(bool last) {
  const auto now = std::chrono::steady_clock::now();
  if (!last && now - shownAt_ < std::chrono::milliseconds(500)) return;
  shownAt_ = now;
  const double secs = std::max(1e-3, std::chrono::duration<double>(now - started_).count());
  std::string left;
  if (src_->size > 0) {
    const double share = static_cast<double>(bytesRead_.load()) / src_->size;
    if (share > 0 && share < 1) {
      const double s = secs * (1 - share) / share;
      char buf[64];
      if (s < 60)
        std::snprintf(buf, sizeof buf, ", about %.0f s left", s);
      else if (s < 3600)
        std::snprintf(buf, sizeof buf, ", about %.0f min left", s / 60);
      else
        std::snprintf(buf, sizeof buf, ", about %.1f h left", s / 3600);
      left = buf;
    }
  }
  REprintf("\r%s probes annotated, %s per second%s   ", withThousands(probes_).c_str(),
           withThousands(probes_ / secs).c_str(), left.c_str());
}

// Annotates the chunk's probes and writes their rows (with more than one
// thread, on several).
void FileRun::Process(Chunk& chunk) {
  if (chunk.probes.empty()) return;
  if (!headerWritten_) WriteHeader();
  for (ChunkProbe& probe : chunk.probes) {
    probe.slot = SlotOf(chunk, std::string_view(chunk.lines.data() + probe.chrFrom, probe.chrLen),
                        probe.strand);
    if (probe.slot >= 0) {
      chunk.start.push_back(probe.start);
      chunk.end.push_back(probe.end);
    }
  }
  engine_->AnnotateChunkText(chunk);
  // The rows are written in slices, one per thread, each into a buffer of
  // its own; this thread then hands the buffers to the sink in order.
  const size_t n = chunk.probes.size();
  const bool perHit = engine_->PerHit();
  const size_t k = threads_ > 1 ? std::max<size_t>(1, std::min<size_t>(threads_, n / 2048)) : 1;
  if (formatters_.size() < k) formatters_.resize(k);
  for (size_t w = 0; w < k; ++w) formatters_[w].texts = engine_->Texts();
  auto write = [&](size_t w) {
    RowFormatter& f = formatters_[w];
    f.Reset(engine_->DistinctRowCount(), engine_->HitCount(), perHit);
    for (size_t i = n * w / k; i < n * (w + 1) / k; ++i) {
      const ChunkProbe& probe = chunk.probes[i];
      if (perHit) {
        f.rows += static_cast<double>(engine_->AppendHitRows(
            probe.slot, std::string_view(chunk.lines.data() + probe.lineFrom, probe.lineLen),
            probes_ + static_cast<double>(i) + 1,
            std::string_view(chunk.ids.data() + probe.idFrom, probe.idLen), f, f.out));
      } else {
        f.out.append(chunk.lines, probe.lineFrom, probe.lineLen);
        f.out.push_back('\t');
        f.out.append(chunk.ids, probe.idFrom, probe.idLen);
        engine_->AppendCells(probe.slot, f, f.out);
        f.out.push_back('\n');
        f.rows += 1;
      }
    }
  };
  if (k == 1)
    write(0);
  else
    vantrel::runOnWorkers(k, write, "", "cannot write the rows");
  sink_->flush();
  for (size_t w = 0; w < k; ++w) {
    RowFormatter& f = formatters_[w];
    rows_ += f.rows;
    sink_->buffer.swap(f.out);
    sink_->flush();
    sink_->buffer.swap(f.out);
  }
  probes_ += static_cast<double>(chunk.probes.size());
  Rcpp::checkUserInterrupt();
  if (progress_) ShowProgress(false);
}

// Reads lines into `fill_` until it holds a chunk of probes or the input
// ends.
void FileRun::ReadChunk() {
  kstring_t& k = src_->line;
  while (!src_->ended && !ended_ && static_cast<double>(fill_->probes.size()) < chunkSize_) {
    const int rc = bgzf_getline(src_->in, '\n', &k);
    if (rc == -1) {
      src_->ended = true;
      break;
    }
    if (rc < -1)
      throw std::runtime_error("cannot read " + src_->name + " after line " +
                               std::to_string(static_cast<long long>(src_->lines)) +
                               ": it is damaged or cut short");
    src_->lines += 1;
    size_t len = k.l;
    if (len > 0 && k.s[len - 1] == '\r') --len;
    TakeLine(k.s, len);
    if ((static_cast<int64_t>(line_) & 0xFFF) == 0) bytesRead_.store(htell(src_->in->fp));
  }
  bytesRead_.store(htell(src_->in->fp));
}

// The chunks, read on a thread of their own (with more than one thread)
// while this thread annotates and writes the one before.
void FileRun::Run(SEXP prefix) {
  const R_xlen_t np = XLENGTH(prefix);
  for (R_xlen_t i = 0; i < np; ++i) {
    const SEXP l = STRING_ELT(prefix, i);
    TakeLine(CHAR(l), static_cast<size_t>(LENGTH(l)));
  }
  ReadChunk();
  // The IDs' table sized once for the whole file, from the share of it
  // the first chunk took.
  if (src_->size > 0 && bytesRead_.load() > 0 && !src_->ended)
    seen_.Reserve(1.05 * static_cast<double>(fill_->probes.size()) * src_->size /
                  static_cast<double>(bytesRead_.load()));
  for (;;) {
    Chunk& current = *fill_;
    fill_ = fill_ == &chunks_[0] ? &chunks_[1] : &chunks_[0];
    fill_->Clear();
    if (src_->ended || ended_) {
      Process(current);
      break;
    }
    if (threads_ <= 1) {
      Process(current);
      ReadChunk();
      continue;
    }
    std::string error;
    {
      std::vector<std::thread> reader;
      const vantrel::JoinAll joiner{reader};
      reader.emplace_back([&] {
        try {
          ReadChunk();
        } catch (std::exception& e) {
          error = e.what();
        } catch (...) {
          error = "cannot read " + src_->name;
        }
      });
      Process(current);
    }
    if (!error.empty()) Rcpp::stop(error);
  }
  if (!headerWritten_) {
    // An input without probes: the annotation columns' header alone.
    std::string& b = sink_->buffer;
    for (size_t j = 0; j < annoNames_.size(); ++j) {
      if (j) b.push_back('\t');
      b.append(annoNames_[j]);
    }
    b.push_back('\n');
    sink_->flush();
  }
  if (progress_) ShowProgress(true);
}

SEXP FileRun::Summary() const {
  return Rcpp::List::create(
      Rcpp::Named("probes") = probes_, Rcpp::Named("rows") = rows_,
      Rcpp::Named("repeated") = repeated_,
      Rcpp::Named("repeatedExamples") = Rcpp::wrap(repeatedExamples_),
      Rcpp::Named("lostProbes") = lost_, Rcpp::Named("lostChr") = Rcpp::wrap(lostChr_),
      Rcpp::Named("header") = width_ > 0, Rcpp::Named("sorted") = sorted_,
      Rcpp::Named("why") = why_);
}

}  // namespace

// Annotates the probe lines of `src` (after the lines `prefix`, read from it
// already) into `sink`: per-probe rows of the input's columns and the
// annotation's. `reference` holds SetData's eight arguments, `options` the
// engine's; `settings` the run's (see FileRun).
extern "C" SEXP Vantrel_annotateStream(SEXP src, SEXP sink, SEXP prefix, SEXP reference,
                                       SEXP options, SEXP settings) {
  BEGIN_RCPP
  if (TYPEOF(prefix) != STRSXP) Rcpp::stop("prefix: must be text");
  if (TYPEOF(reference) != VECSXP || XLENGTH(reference) != 8) Rcpp::stop("reference: must be a list of 8");
  vantrel::LineSource* in = vantrel::sourceOf(src);
  vantrel::OutputSink* out = vantrel::sinkOf(sink);
  FileRun run(in, out, settings, options);
  const ReferenceArgs args{VECTOR_ELT(reference, 0), VECTOR_ELT(reference, 1), VECTOR_ELT(reference, 2),
                           VECTOR_ELT(reference, 3), VECTOR_ELT(reference, 4), VECTOR_ELT(reference, 5),
                           VECTOR_ELT(reference, 6), VECTOR_ELT(reference, 7)};
  run.Prepare(args);
  run.Run(prefix);
  return run.Summary();
  END_RCPP
}
