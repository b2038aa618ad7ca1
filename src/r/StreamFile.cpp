// Annotating a probe file into a result file in one pass, without R
// strings per line or cell. The lines are read from the source (plain, gzip
// or BGZF, whose blocks htslib inflates on its own threads; stdin) and cut
// into chunks (ProbeLines); each chunk is mapped with a mapping state of
// its own over the run's one const Reference (ChunkMapper) and its rows
// written as text (ChunkRows); the rows go to the sink in input order, whose
// BGZF blocks htslib compresses on its own threads. On one thread, this
// (R's) thread does each step in turn. With more, the run's pool of worker
// threads (Workers.h) does the reading and the mapping: one worker reads and
// cuts the next chunks while the others map a chunk each, and this thread
// hands the rows of the chunks before to the sink. Memory then holds a fixed
// number of chunks: three sets of one chunk per mapping thread (one being
// read, one mapped, one written). The counts, the repeated IDs, the unknown
// chromosomes and the order of the rows (for an index) are over the whole
// input.

#include <Rcpp.h>
#include <htslib/hfile.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ChunkRows.h"
#include "ChunkRowsR.h"
#include "FileStreams.h"
#include "ProbeLines.h"
#include "ReferenceFromR.h"
#include "RegionCellsR.h"
#include "RunOptionsR.h"
#include "Workers.h"

namespace {

// With more than one thread, the probes a worker maps at a time: small
// enough that three sets of chunks for every thread stay a small part of
// the run's memory, large enough that a chunk's set-up costs nothing.
const double kWorkerChunk = 8192;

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

// A chunk in the pipeline: its probes, the rows written from them, and
// the error its worker met.
struct Block {
  Chunk chunk;
  RowFormatter rows;
  size_t worker = 0;      // the mapper it is mapped with
  double first = 0;       // probes of the input before it
  std::string error;
};

// A whole run: the settings R gives, the state kept over the whole input.
class FileRun {
 public:
  // A run that maps builds its reference and mappers in Prepare; one that
  // only reads its chunks (for workers in other processes to map) never
  // calls it.
  FileRun(vantrel::LineSource* src, vantrel::OutputSink* sink, SEXP settings, SEXP options)
      : src_(src), sink_(sink), lines_(SettingsLines(settings)) {
    Rcpp::List set(settings);
    // At most `chunkSize` probes are annotated at a time, and no more than
    // a batch that stays in the processor's caches.
    chunkSize_ = std::min(Rcpp::as<double>(set["chunkSize"]), 131072.0);
    progress_ = Rcpp::as<bool>(set["progress"]);
    strandSpecific_ = Rcpp::as<bool>(set["strandSpecific"]);
    autoStyle_ = Rcpp::as<bool>(set["autoStyle"]);
    threads_ = std::max(1, Rcpp::as<int>(set["threads"]));
    if (threads_ > 1) chunkSize_ = std::min(chunkSize_, kWorkerChunk);
    for (const std::string& c : Rcpp::as<std::vector<std::string> >(set["knownChr"])) knownChr_.insert(c);
    leadNames_ = Rcpp::as<std::vector<std::string> >(set["leadNames"]);
    annoNames_ = Rcpp::as<std::vector<std::string> >(set["annoNames"]);
    // The forms beyond the plain cells: the probe's anchor, the per-probe
    // tx_region cell, the region sets' cells.
    if (set.containsElementNamed("tableSeparator"))
      lines_.SetTableSeparator(Rcpp::as<int>(set["tableSeparator"]));
    if (set.containsElementNamed("anchor"))
      lines_.SetAnchor(Rcpp::as<int>(set["anchor"]), Rcpp::as<int>(set["peakField"]));
    codingCell_ = set.containsElementNamed("codingCell") && Rcpp::as<bool>(set["codingCell"]);
    if (set.containsElementNamed("regionSets")) regionSets_ = set["regionSets"];
    if (set.containsElementNamed("bestRule")) bestRule_ = set["bestRule"];
    separators_ = Rcpp::as<std::vector<std::string> >(set["separators"]);
    options_ = parseRunOptions(options);
  }
  // Builds the reference once and a mapper per thread over it, with what
  // they read through R read here (also the per-hit columns'
  // look-ups, from `hitColumns`; NULL: none).
  void Prepare(const ReferenceArgs& reference, SEXP hitColumns);
  void Run(SEXP prefix);
  SEXP Summary() const;

  // The run in parts, for BiocParallel workers: this process reads the
  // input into tasks (NextTask), each worker process maps them with a run
  // of its own (MapTask), and this process writes their rows in input
  // order (TakeTask) and ends the output (Finish).
  void HoldPrefix(SEXP prefix);
  bool Reads() const { return src_ && sink_; }
  SEXP NextTask(double most);
  SEXP MapTask(SEXP task);
  void TakeTask(SEXP done);
  void Finish();

 private:
  static ProbeLines SettingsLines(SEXP settings) {
    Rcpp::List set(settings);
    return ProbeLines(Rcpp::as<int>(set["format"]), Rcpp::as<std::string>(set["shown"]),
                      Rcpp::as<bool>(set["strandSpecific"]), Rcpp::as<bool>(set["index"]),
                      set.containsElementNamed("cellSeparator")
                          ? Rcpp::as<std::string>(set["cellSeparator"])
                          : std::string());
  }
  // Reads the next chunk of each block (false when none has probes); on
  // the reader worker, or this thread. Touches no R.
  bool Fill(std::vector<Block>& blocks);
  // Fill's parts for one block: its next chunk read (`keep`: after the
  // probes it holds), and its probes' engine slots.
  void ReadBlock(Block& block, bool keep, double most);
  void PlaceBlock(Block& block);
  // Maps a block's chunk and writes its rows (on a worker, or this thread).
  void Work(Block& block) const;
  // Hands the blocks' rows to the sink in order; raises a block's error.
  // On this thread only.
  void Take(std::vector<Block>& blocks);
  void Rounds(std::vector<Block>& first);
  int SlotOf(Chunk& chunk, std::string_view chr, char strand);
  void WriteHeader();
  void ShowProgress(bool last);

  vantrel::LineSource* src_;
  vantrel::OutputSink* sink_;
  ProbeLines lines_;
  Block held_;  // the probes of the lines read before the run, until its first chunk
  RunOptions options_;  // the engine's options (the constructor)
  std::shared_ptr<const ReferenceFromR> reference_;   // built once (Prepare), read by every thread
  std::vector<std::unique_ptr<ChunkMapper> > mappers_;  // one per thread
  std::unique_ptr<const ChunkRows> rows_;
  double chunkSize_;
  bool progress_, strandSpecific_, autoStyle_;
  int threads_;
  std::unordered_set<std::string> knownChr_;
  std::vector<std::string> leadNames_, annoNames_, separators_;
  bool codingCell_ = false;
  // Protected by the settings list, read in Prepare only.
  SEXP regionSets_ = R_NilValue, bestRule_ = R_NilValue;

  bool headerWritten_ = false, sizedIds_ = false, prefixHeld_ = false;
  double probesRead_ = 0, probes_ = 0, rowCount_ = 0;
  // Group look-ups by chromosome (and strand): the group row, or -1 for a
  // group the reference lacks; whether the chromosome is one the
  // annotation has.
  struct GroupSlot {
    int row;
    bool knownChr;
  };
  std::unordered_map<std::string, GroupSlot> groups_;
  std::string groupKey_, lastKey_;
  GroupSlot last_{-1, false};
  bool haveLast_ = false;
  std::vector<std::string> lostChr_;
  std::unordered_set<std::string> lostSeen_;
  double lost_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now(), shownAt_ = started_;
};

void FileRun::Prepare(const ReferenceArgs& reference, SEXP hitColumns) {
  if (options_.verbose) Rprintf("Get Data\n");
  ReferenceNeeds needs;
  needs.groupIndexes = true;
  needs.clampWindows = options_.clampWindows;
  reference_ = std::make_shared<const ReferenceFromR>(reference, needs);
  const Reference& ref = reference_->core();
  LocationSettings settings;
  settings.mappingStyle = options_.mappingStyle;
  settings.overlapRule = options_.overlapRule;
  settings.nearest = options_.nearest;
  // One thread maps on this one, where R's interrupts are checked.
  if (threads_ == 1) settings.poll = [] { Rcpp::checkUserInterrupt(); };
  for (int w = 0; w < threads_; ++w) mappers_.emplace_back(new ChunkMapper(ref, settings));
  if (separators_.size() != 2) Rcpp::stop("internal error: the separators must be two texts");
  std::unique_ptr<ChunkRows> rows(new ChunkRows(ref, options_, hitColumnCellsFromR(hitColumns), codingCell_,
                                                regionCellsFromR(regionSets_, options_.overlapRule, separators_[1]),
                                                separators_));
  if (Rf_isNull(bestRule_)) {
    rows->SetBest(nullptr);
  } else {
    const BestRule rule = bestRuleFromR(bestRule_);
    rows->SetBest(&rule);
  }
  rows_ = std::move(rows);
}

int FileRun::SlotOf(Chunk& chunk, std::string_view chr, char strand) {
  const std::unordered_map<std::string, int>& groupIndex = reference_->core().groupIndex;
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
      GroupSlot g{-1, known};
      if (known) {
        const std::string group = strandSpecific_ ? c + ":" + strand : c;
        const auto row = groupIndex.find(group);
        if (row != groupIndex.end()) g.row = row->second;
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
  if (last_.row < 0) return -1;
  chunk.groupRow.push_back(last_.row);
  return static_cast<int>(chunk.groupRow.size() - 1);
}

void FileRun::WriteHeader() {
  headerWritten_ = true;
  std::string& b = sink_->buffer;
  for (size_t k = 0; k < lines_.Width(); ++k) {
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
    const double share = lines_.BytesRead() / src_->size;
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

void FileRun::ReadBlock(Block& block, bool keep, double most) {
  Chunk& chunk = block.chunk;
  if (!keep) chunk.Clear();
  block.error.clear();
  block.first = probesRead_;
  if (!src_->ended && !lines_.Ended()) lines_.ReadChunk(*src_, chunk, most);
  // The IDs' table sized once for the whole file, from the share of it
  // the first 4 MB held: the read position runs ahead of the lines by a
  // buffer, which a first chunk of a few thousand lines would take for
  // a tenth of the file's lines, and growing a table of 100 million IDs
  // holds the old table and the new one at once.
  const double sizeAfter = 4 << 20;
  if (!sizedIds_ && src_->size > 0 && !src_->ended && lines_.BytesRead() >= sizeAfter) {
    sizedIds_ = true;
    lines_.ReserveIds(1.1 * (probesRead_ + static_cast<double>(chunk.probes.size())) * src_->size /
                      lines_.BytesRead());
  }
  probesRead_ += static_cast<double>(chunk.probes.size());
}

void FileRun::PlaceBlock(Block& block) {
  Chunk& chunk = block.chunk;
  for (ChunkProbe& probe : chunk.probes) {
    probe.slot = SlotOf(chunk, std::string_view(chunk.lines.data() + probe.chrFrom, probe.chrLen),
                        probe.strand);
    if (probe.slot >= 0) {
      chunk.start.push_back(probe.start);
      chunk.end.push_back(probe.end);
    }
  }
}

bool FileRun::Fill(std::vector<Block>& blocks) {
  bool any = false;
  for (size_t b = 0; b < blocks.size(); ++b) {
    Block& block = blocks[b];
    // The probes of the lines read before the run begin its first chunk.
    ReadBlock(block, prefixHeld_ && b == 0, chunkSize_);
    prefixHeld_ = false;
    block.worker = b;
    PlaceBlock(block);
    any = any || !block.chunk.probes.empty();
  }
  return any;
}

void FileRun::Work(Block& block) const {
  const Chunk& chunk = block.chunk;
  ChunkMapper& m = *mappers_[block.worker];
  m.MapChunk(chunk);
  const ChunkRows& rows = *rows_;
  RowFormatter& f = block.rows;
  const bool perHit = rows.PerHit(), tailed = rows.HasTail(), best = rows.Best();
  f.texts = rows.Texts();
  f.Reset(m.Distinct().Count(), m.Distinct().HitCount(), perHit);
  const size_t n = chunk.probes.size();
  for (size_t i = 0; i < n; ++i) {
    const ChunkProbe& probe = chunk.probes[i];
    if (best) {
      f.out.append(chunk.lines, probe.lineFrom, probe.lineLen);
      rows.AppendBest(m, probe.slot, std::string_view(chunk.ids.data() + probe.idFrom, probe.idLen),
                      std::string_view(chunk.lines.data() + probe.chrFrom, probe.chrLen),
                      probe.strand, probe.ownStart, probe.ownEnd, probe.start, probe.end, f, f.out);
      f.out.push_back('\n');
      f.rows += 1;
      continue;
    }
    if (tailed) {
      f.tail.clear();
      rows.AppendTail(m, probe.slot, std::string_view(chunk.lines.data() + probe.chrFrom, probe.chrLen),
                      probe.strand, probe.start, probe.end, f, f.tail);
    }
    if (perHit) {
      f.rows += static_cast<double>(rows.AppendHitRows(
          m, probe.slot, std::string_view(chunk.lines.data() + probe.lineFrom, probe.lineLen),
          block.first + static_cast<double>(i) + 1,
          std::string_view(chunk.ids.data() + probe.idFrom, probe.idLen), probe.start, probe.end,
          f.tail, f, f.out));
    } else {
      f.out.append(chunk.lines, probe.lineFrom, probe.lineLen);
      f.out.push_back('\t');
      f.out.append(chunk.ids, probe.idFrom, probe.idLen);
      rows.AppendCells(m, probe.slot, f, f.out);
      if (tailed) f.out.append(f.tail);
      f.out.push_back('\n');
      f.rows += 1;
    }
  }
}

void FileRun::Take(std::vector<Block>& blocks) {
  for (Block& block : blocks) {
    if (!block.error.empty()) Rcpp::stop(block.error);
    if (block.chunk.probes.empty()) continue;
    if (!headerWritten_) {
      WriteHeader();
      sink_->flush();
    }
    RowFormatter& f = block.rows;
    rowCount_ += f.rows;
    sink_->buffer.swap(f.out);
    sink_->flush();
    sink_->buffer.swap(f.out);
    f.out.clear();
    probes_ += static_cast<double>(block.chunk.probes.size());
    block.chunk.probes.clear();
  }
  if (progress_) ShowProgress(false);
}

// More than one thread: rounds of three sets of blocks on one pool of
// worker threads (vantrel::runReadRounds). Each round, the workers map one
// set (a chunk each) while one more worker, the reader, reads the lines of
// the next set from the source and cuts them into chunks (Fill), and this
// thread hands the rows of the set before to the sink (Take); all are done
// before the sets move on, also when one of them fails. A worker's error is
// raised in block order, when its set is taken; the reader's after its
// round.
void FileRun::Rounds(std::vector<Block>& first) {
  vantrel::runReadRounds(
      first, [this](std::vector<Block>& blocks) { return Fill(blocks); },
      [](const Block& b) { return !b.chunk.probes.empty(); }, [this](Block& b) { Work(b); },
      [this](std::vector<Block>& blocks) { Take(blocks); }, "cannot annotate a chunk of the input",
      "cannot read " + src_->name);
}

// One thread: each chunk read, mapped and written in turn; more: Rounds.
void FileRun::HoldPrefix(SEXP prefix) {
  const R_xlen_t np = XLENGTH(prefix);
  for (R_xlen_t i = 0; i < np; ++i) {
    const SEXP l = STRING_ELT(prefix, i);
    lines_.TakeLine(CHAR(l), static_cast<size_t>(LENGTH(l)), held_.chunk);
  }
  prefixHeld_ = true;
}

void FileRun::Run(SEXP prefix) {
  HoldPrefix(prefix);
  std::vector<Block> current(static_cast<size_t>(threads_));
  current[0].chunk = std::move(held_.chunk);
  if (threads_ == 1) {
    while (Fill(current)) {
      Work(current[0]);
      Take(current);
      Rcpp::checkUserInterrupt();
    }
  } else {
    Rounds(current);
  }
  Finish();
}

void FileRun::Finish() {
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

// A task as it travels to a worker process: its chunks in order, each its
// number of probes before it, its texts and its probes (their slots left to
// the worker), in this machine's layout.
namespace task {

void putBytes(std::string& out, const void* p, size_t n) {
  const uint64_t len = n;
  out.append(reinterpret_cast<const char*>(&len), sizeof len);
  out.append(static_cast<const char*>(p), n);
}

struct Reader {
  const char* p;
  size_t left;
  void Take(void* to, size_t n) {
    if (n > left) Rcpp::stop("task: cut short");
    std::memcpy(to, p, n);
    p += n;
    left -= n;
  }
  uint64_t Length() {
    uint64_t n;
    Take(&n, sizeof n);
    if (n > left) Rcpp::stop("task: cut short");
    return n;
  }
};

}  // namespace task

// The next task: chunks of up to `most` probes in all, as a raw vector, or
// NULL once the input has no more probes.
SEXP FileRun::NextTask(double most) {
  if (!src_ || !sink_) Rcpp::stop("the run is a worker's: it reads no input");
  std::string out;
  uint64_t chunks = 0;
  out.append(reinterpret_cast<const char*>(&chunks), sizeof chunks);
  double probes = 0;
  Block& block = held_;
  while (probes < most) {
    const double before = static_cast<double>(block.chunk.probes.size());
    ReadBlock(block, prefixHeld_, std::min(chunkSize_, std::max(most - probes, before)));
    prefixHeld_ = false;
    const Chunk& c = block.chunk;
    if (c.probes.empty()) break;
    ++chunks;
    out.append(reinterpret_cast<const char*>(&block.first), sizeof block.first);
    task::putBytes(out, c.lines.data(), c.lines.size());
    task::putBytes(out, c.ids.data(), c.ids.size());
    task::putBytes(out, c.probes.data(), c.probes.size() * sizeof(ChunkProbe));
    probes += static_cast<double>(c.probes.size());
    block.chunk.Clear();
  }
  if (!chunks) return R_NilValue;
  std::memcpy(&out[0], &chunks, sizeof chunks);
  SEXP raw = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(out.size())));
  std::memcpy(RAW(raw), out.data(), out.size());
  UNPROTECT(1);
  return raw;
}

// Maps a task's chunks (on a worker) into list(text, rows, probes,
// lostProbes, lostChr): its rows as a raw vector, and the probes on
// chromosomes the annotation lacks, those chromosomes in the order met.
SEXP FileRun::MapTask(SEXP task) {
  if (mappers_.empty() || !rows_) Rcpp::stop("the run reads the input: it maps no tasks");
  if (TYPEOF(task) != RAWSXP) Rcpp::stop("task: must be a raw vector");
  task::Reader in{reinterpret_cast<const char*>(RAW(task)), static_cast<size_t>(XLENGTH(task))};
  // The unknown chromosomes are told per task, for the whole input's count.
  groups_.clear();
  haveLast_ = false;
  lostSeen_.clear();
  lostChr_.clear();
  lost_ = 0;
  uint64_t chunks;
  in.Take(&chunks, sizeof chunks);
  std::string text;
  double rows = 0, probes = 0;
  Block block;
  for (uint64_t k = 0; k < chunks; ++k) {
    Chunk& c = block.chunk;
    c.Clear();
    in.Take(&block.first, sizeof block.first);
    c.lines.resize(in.Length());
    in.Take(&c.lines[0], c.lines.size());
    c.ids.resize(in.Length());
    in.Take(&c.ids[0], c.ids.size());
    const uint64_t bytes = in.Length();
    if (bytes % sizeof(ChunkProbe)) Rcpp::stop("task: its probes are damaged");
    c.probes.resize(bytes / sizeof(ChunkProbe));
    in.Take(c.probes.data(), bytes);
    for (const ChunkProbe& p : c.probes)
      if (p.lineFrom + p.lineLen > c.lines.size() || p.chrFrom + p.chrLen > c.lines.size() ||
          p.idFrom + p.idLen > c.ids.size())
        Rcpp::stop("task: its probes are damaged");
    block.worker = 0;
    PlaceBlock(block);
    Work(block);
    text.append(block.rows.out);
    rows += block.rows.rows;
    probes += static_cast<double>(c.probes.size());
    Rcpp::checkUserInterrupt();
  }
  SEXP raw = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(text.size())));
  if (!text.empty()) std::memcpy(RAW(raw), text.data(), text.size());
  SEXP res = Rcpp::List::create(Rcpp::Named("text") = raw, Rcpp::Named("rows") = rows,
                                Rcpp::Named("probes") = probes, Rcpp::Named("lostProbes") = lost_,
                                Rcpp::Named("lostChr") = Rcpp::wrap(lostChr_));
  UNPROTECT(1);
  return res;
}

// Writes a mapped task's rows (after the header, before the first) and
// adds its counts to the whole input's.
void FileRun::TakeTask(SEXP done) {
  if (!src_ || !sink_) Rcpp::stop("the run is a worker's: it writes no output");
  if (TYPEOF(done) != VECSXP || XLENGTH(done) != 5) Rcpp::stop("done: must be a mapped task");
  const SEXP text = VECTOR_ELT(done, 0);
  if (TYPEOF(text) != RAWSXP) Rcpp::stop("done: its rows must be a raw vector");
  const double probes = Rf_asReal(VECTOR_ELT(done, 2));
  if (probes > 0) {
    if (!headerWritten_) {
      WriteHeader();
      sink_->flush();
    }
    sink_->write(reinterpret_cast<const char*>(RAW(text)), static_cast<size_t>(XLENGTH(text)));
  }
  rowCount_ += Rf_asReal(VECTOR_ELT(done, 1));
  probes_ += probes;
  lost_ += Rf_asReal(VECTOR_ELT(done, 3));
  const SEXP chr = VECTOR_ELT(done, 4);
  if (TYPEOF(chr) != STRSXP) Rcpp::stop("done: its chromosomes must be text");
  for (R_xlen_t i = 0; i < XLENGTH(chr); ++i) {
    const std::string c = CHAR(STRING_ELT(chr, i));
    if (lostSeen_.insert(c).second) lostChr_.push_back(c);
  }
  if (progress_) ShowProgress(false);
}

SEXP FileRun::Summary() const {
  return Rcpp::List::create(
      Rcpp::Named("probes") = probes_, Rcpp::Named("rows") = rowCount_,
      Rcpp::Named("repeated") = lines_.Repeated(),
      Rcpp::Named("repeatedExamples") = Rcpp::wrap(lines_.RepeatedExamples()),
      Rcpp::Named("lostProbes") = lost_, Rcpp::Named("lostChr") = Rcpp::wrap(lostChr_),
      Rcpp::Named("header") = lines_.Width() > 0, Rcpp::Named("sorted") = lines_.Sorted(),
      Rcpp::Named("why") = lines_.WhyUnsorted());
}

}  // namespace

// Annotates the probe lines of `src` (after the lines `prefix`, read from it
// already) into `sink`: rows (per probe or per hit) of the input's columns and the
// annotation's. `reference` holds SetData's eight arguments, `options` the
// engine's; `settings` the run's (see FileRun); `hitColumns` what per-hit
// rows need for feature_rank, feature_count, tx_region, flank_side and
// tx_type (see HitColumnCells; NULL: per-hit rows without them).
SEXP nativeAnnotateStream(SEXP src, SEXP sink, SEXP prefix, SEXP reference,
                                       SEXP options, SEXP settings, SEXP hitColumns) {
  BEGIN_RCPP
  if (TYPEOF(prefix) != STRSXP) Rcpp::stop("prefix: must be text");
  if (TYPEOF(reference) != VECSXP || XLENGTH(reference) != 8) Rcpp::stop("reference: must be a list of 8");
  vantrel::LineSource* in = vantrel::sourceOf(src);
  vantrel::OutputSink* out = vantrel::sinkOf(sink);
  FileRun run(in, out, settings, options);
  const ReferenceArgs args{VECTOR_ELT(reference, 0), VECTOR_ELT(reference, 1), VECTOR_ELT(reference, 2),
                           VECTOR_ELT(reference, 3), VECTOR_ELT(reference, 4), VECTOR_ELT(reference, 5),
                           VECTOR_ELT(reference, 6), VECTOR_ELT(reference, 7)};
  run.Prepare(args, hitColumns);
  run.Run(prefix);
  return run.Summary();
  END_RCPP
}

namespace {

// The tag of a run's external pointer, so that no other pointer passes for one.
SEXP runTag() { return Rf_install("vantrel_file_run"); }

FileRun* runOf(SEXP xp) {
  if (TYPEOF(xp) != EXTPTRSXP || R_ExternalPtrTag(xp) != runTag()) Rcpp::stop("run: must be a file run");
  if (!R_ExternalPtrAddr(xp)) Rcpp::stop("the run is closed");
  return static_cast<FileRun*>(R_ExternalPtrAddr(xp));
}

void dropRun(SEXP xp) {
  delete static_cast<FileRun*>(R_ExternalPtrAddr(xp));
  R_ClearExternalPtr(xp);
}

// `run` held by R; `keep` (the R objects it reads) with it.
SEXP holdRun(FileRun* run, const Rcpp::List& keep) {
  SEXP xp = PROTECT(R_MakeExternalPtr(run, runTag(), keep));
  R_RegisterCFinalizerEx(xp, dropRun, TRUE);
  UNPROTECT(1);
  return xp;
}

}  // namespace

// The reading side of a run on BiocParallel workers: the probe lines of `src`
// (after `prefix`, read from it already) cut into tasks for the workers
// (Vantrel_streamTaskNext), whose rows go to `sink` in input order
// (Vantrel_streamTaskTake). `settings` and `options` as for
// Vantrel_annotateStream.
SEXP nativeStreamTasksOpen(SEXP src, SEXP sink, SEXP prefix, SEXP options,
                                        SEXP settings) {
  BEGIN_RCPP
  if (TYPEOF(prefix) != STRSXP) Rcpp::stop("prefix: must be text");
  std::unique_ptr<FileRun> run(
      new FileRun(vantrel::sourceOf(src), vantrel::sinkOf(sink), settings, options));
  run->HoldPrefix(prefix);
  return holdRun(run.release(), Rcpp::List::create(src, sink));
  END_RCPP
}

// The next task: up to `most` probes, as a raw vector; NULL at the end.
SEXP nativeStreamTaskNext(SEXP xp, SEXP most) {
  BEGIN_RCPP
  const double m = Rf_asReal(most);
  if (!(m >= 1)) Rcpp::stop("most: must be at least 1");
  FileRun* run = runOf(xp);
  vantrel::sourceOf(VECTOR_ELT(R_ExternalPtrProtected(xp), 0));
  return run->NextTask(m);
  END_RCPP
}

// Writes the rows of a task a worker mapped (Vantrel_streamTaskMap), in
// input order.
SEXP nativeStreamTaskTake(SEXP xp, SEXP done) {
  BEGIN_RCPP
  FileRun* run = runOf(xp);
  vantrel::sinkOf(VECTOR_ELT(R_ExternalPtrProtected(xp), 1));
  run->TakeTask(done);
  return R_NilValue;
  END_RCPP
}

// Ends the output of the tasks (the header of an input without probes) and
// gives what the run counted, as Vantrel_annotateStream does.
SEXP nativeStreamTasksEnd(SEXP xp) {
  BEGIN_RCPP
  FileRun* run = runOf(xp);
  vantrel::sinkOf(VECTOR_ELT(R_ExternalPtrProtected(xp), 1));
  if (!run->Reads()) Rcpp::stop("the run is a worker's: it writes no output");
  run->Finish();
  return run->Summary();
  END_RCPP
}

// A worker's side of the run: the reference built once (the arguments of
// Vantrel_annotateStream), for the tasks it maps.
SEXP nativeStreamMapperOpen(SEXP reference, SEXP options, SEXP settings,
                                         SEXP hitColumns) {
  BEGIN_RCPP
  if (TYPEOF(reference) != VECSXP || XLENGTH(reference) != 8) Rcpp::stop("reference: must be a list of 8");
  Rcpp::List set = Rcpp::clone(Rcpp::List(settings));
  set["threads"] = 1;
  set["progress"] = false;
  std::unique_ptr<FileRun> run(new FileRun(nullptr, nullptr, set, options));
  const ReferenceArgs args{VECTOR_ELT(reference, 0), VECTOR_ELT(reference, 1), VECTOR_ELT(reference, 2),
                           VECTOR_ELT(reference, 3), VECTOR_ELT(reference, 4), VECTOR_ELT(reference, 5),
                           VECTOR_ELT(reference, 6), VECTOR_ELT(reference, 7)};
  run->Prepare(args, hitColumns);
  return holdRun(run.release(), Rcpp::List::create(reference, options, set, hitColumns));
  END_RCPP
}

// Maps a task (from Vantrel_streamTaskNext) with a worker's run: its rows
// and counts, for Vantrel_streamTaskTake.
SEXP nativeStreamTaskMap(SEXP xp, SEXP task) {
  BEGIN_RCPP
  return runOf(xp)->MapTask(task);
  END_RCPP
}
