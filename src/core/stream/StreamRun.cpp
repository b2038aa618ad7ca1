// The whole-file pipeline: the lines are read from the source (plain, gzip
// or BGZF, whose blocks htslib inflates on its own threads; stdin) and cut
// into chunks (ProbeLines); each chunk is mapped with a mapping state of
// its own over the run's one const Reference (ChunkMapper) and its rows
// written as text (ChunkRows); the rows go to the sink in input order, whose
// BGZF blocks htslib compresses on its own threads. On one thread, the
// calling thread does each step in turn. With more, the run's pool of
// worker threads (Workers.h) does the reading and the mapping: one worker
// reads and cuts the next chunks while the others map a chunk each, and the
// calling thread hands the rows of the chunks before to the sink. Memory
// then holds a fixed number of chunks: three sets of one chunk per mapping
// thread (one being read, one mapped, one written). The counts, the
// repeated IDs, the unknown chromosomes and the order of the rows (for an
// index) are over the whole input.
#include "StreamRun.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Workers.h"

namespace vantrel {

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
    if (n > left) throw StreamError("task: cut short");
    std::memcpy(to, p, n);
    p += n;
    left -= n;
  }
  uint64_t Length() {
    uint64_t n;
    Take(&n, sizeof n);
    if (n > left) throw StreamError("task: cut short");
    return n;
  }
};

}  // namespace task

}  // namespace

StreamRun::StreamRun(LineSource* src, RowOutput* sink, const StreamSettings& settings,
                     const RunOptions& options, Interrupts* interrupts, Progress progress)
    : src_(src), sink_(sink), lines_(SettingsLines(settings)), interrupts_(interrupts),
      progress_(std::move(progress)), options_(options) {
  // At most `chunkSize` probes are annotated at a time, and no more than
  // a batch that stays in the processor's caches.
  chunkSize_ = std::min(settings.chunkSize, 131072.0);
  showProgress_ = settings.progress;
  strandSpecific_ = settings.strandSpecific;
  autoStyle_ = settings.autoStyle;
  threads_ = std::max(1, settings.threads);
  if (threads_ > 1) chunkSize_ = std::min(chunkSize_, kWorkerChunk);
  for (const std::string& c : settings.knownChr) knownChr_.insert(c);
  leadNames_ = settings.leadNames;
  annoNames_ = settings.annoNames;
  // The forms beyond the plain cells: the probe's anchor, the per-probe
  // tx_region cell, the region sets' cells.
  if (settings.hasTableSeparator) lines_.SetTableSeparator(settings.tableSeparator);
  if (settings.hasAnchor) lines_.SetAnchor(settings.anchor, settings.peakField);
  codingCell_ = settings.codingCell;
  separators_ = settings.separators;
}

void StreamRun::Prepare(const Reference& reference, StreamTables tables) {
  ref_ = &reference;
  LocationSettings settings;
  settings.mappingStyle = options_.mappingStyle;
  settings.overlapRule = options_.overlapRule;
  settings.nearest = options_.nearest;
  // One thread maps on the calling one, where the interrupts are checked.
  Interrupts* interrupts = interrupts_;
  if (threads_ == 1 && interrupts) settings.poll = [interrupts] { interrupts->Check(); };
  for (int w = 0; w < threads_; ++w) mappers_.emplace_back(new ChunkMapper(reference, settings));
  std::unique_ptr<ChunkRows> rows(new ChunkRows(reference, options_, std::move(tables.hitColumns),
                                                codingCell_, std::move(tables.regions), separators_));
  rows->SetBest(tables.bestRule.get());
  rows_ = std::move(rows);
}

int StreamRun::SlotOf(Chunk& chunk, std::string_view chr, char strand) {
  const std::unordered_map<std::string, int>& groupIndex = ref_->groupIndex;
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

void StreamRun::WriteHeader() {
  headerWritten_ = true;
  std::string& b = sink_->Buffer();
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

void StreamRun::ShowProgress(bool last) {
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
  if (progress_)
    progress_("\r" + withThousands(probes_) + " probes annotated, " + withThousands(probes_ / secs) +
              " per second" + left + "   ");
}

void StreamRun::ReadBlock(Block& block, bool keep, double most) {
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

void StreamRun::PlaceBlock(Block& block) {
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

bool StreamRun::Fill(std::vector<Block>& blocks) {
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

void StreamRun::Work(Block& block) const {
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

void StreamRun::Take(std::vector<Block>& blocks) {
  for (Block& block : blocks) {
    if (!block.error.empty()) throw StreamError(block.error);
    if (block.chunk.probes.empty()) continue;
    if (!headerWritten_) {
      WriteHeader();
      sink_->Flush();
    }
    RowFormatter& f = block.rows;
    rowCount_ += f.rows;
    sink_->Buffer().swap(f.out);
    sink_->Flush();
    sink_->Buffer().swap(f.out);
    f.out.clear();
    probes_ += static_cast<double>(block.chunk.probes.size());
    block.chunk.probes.clear();
  }
  if (showProgress_) ShowProgress(false);
}

// More than one thread: rounds of three sets of blocks on one pool of
// worker threads (vantrel::runReadRounds). Each round, the workers map one
// set (a chunk each) while one more worker, the reader, reads the lines of
// the next set from the source and cuts them into chunks (Fill), and this
// thread hands the rows of the set before to the sink (Take); all are done
// before the sets move on, also when one of them fails. A worker's error is
// raised in block order, when its set is taken; the reader's after its
// round.
void StreamRun::Rounds(std::vector<Block>& first) {
  vantrel::runReadRounds(
      first, [this](std::vector<Block>& blocks) { return Fill(blocks); },
      [](const Block& b) { return !b.chunk.probes.empty(); }, [this](Block& b) { Work(b); },
      [this](std::vector<Block>& blocks) { Take(blocks); }, "cannot annotate a chunk of the input",
      "cannot read " + src_->name);
}

// One thread: each chunk read, mapped and written in turn; more: Rounds.
void StreamRun::HoldLine(const char* line, size_t length) { lines_.TakeLine(line, length, held_.chunk); }

void StreamRun::Run() {
  prefixHeld_ = true;
  std::vector<Block> current(static_cast<size_t>(threads_));
  current[0].chunk = std::move(held_.chunk);
  if (threads_ == 1) {
    while (Fill(current)) {
      Work(current[0]);
      Take(current);
      Poll();
    }
  } else {
    Rounds(current);
  }
  Finish();
}

void StreamRun::Finish() {
  if (!headerWritten_) {
    // An input without probes: the annotation columns' header alone.
    std::string& b = sink_->Buffer();
    for (size_t j = 0; j < annoNames_.size(); ++j) {
      if (j) b.push_back('\t');
      b.append(annoNames_[j]);
    }
    b.push_back('\n');
    sink_->Flush();
  }
  if (showProgress_) ShowProgress(true);
}


// The next task: chunks of up to `most` probes in all, as a raw vector, or
// NULL once the input has no more probes.
std::string StreamRun::NextTask(double most) {
  if (!src_ || !sink_) throw StreamError("the run is a worker's: it reads no input");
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
  if (!chunks) return std::string();
  std::memcpy(&out[0], &chunks, sizeof chunks);
  return out;
}

// Maps a task's chunks (on a worker) into list(text, rows, probes,
// lostProbes, lostChr): its rows as a raw vector, and the probes on
// chromosomes the annotation lacks, those chromosomes in the order met.
MappedTask StreamRun::MapTask(const char* task, size_t length) {
  if (mappers_.empty() || !rows_) throw StreamError("the run reads the input: it maps no tasks");
  task::Reader in{task, length};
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
    if (bytes % sizeof(ChunkProbe)) throw StreamError("task: its probes are damaged");
    c.probes.resize(bytes / sizeof(ChunkProbe));
    in.Take(c.probes.data(), bytes);
    for (const ChunkProbe& p : c.probes)
      if (p.lineFrom + p.lineLen > c.lines.size() || p.chrFrom + p.chrLen > c.lines.size() ||
          p.idFrom + p.idLen > c.ids.size())
        throw StreamError("task: its probes are damaged");
    block.worker = 0;
    PlaceBlock(block);
    Work(block);
    text.append(block.rows.out);
    rows += block.rows.rows;
    probes += static_cast<double>(c.probes.size());
    Poll();
  }
  MappedTask done;
  done.text.swap(text);
  done.rows = rows;
  done.probes = probes;
  done.lostProbes = lost_;
  done.lostChr = lostChr_;
  return done;
}

// Writes a mapped task's rows (after the header, before the first) and
// adds its counts to the whole input's.
void StreamRun::TakeTask(const char* text, size_t length, double rows, double probes,
                         double lostProbes, const std::vector<std::string>& lostChr) {
  if (!src_ || !sink_) throw StreamError("the run is a worker's: it writes no output");
  if (probes > 0) {
    if (!headerWritten_) {
      WriteHeader();
      sink_->Flush();
    }
    sink_->Write(text, length);
  }
  rowCount_ += rows;
  probes_ += probes;
  lost_ += lostProbes;
  for (const std::string& c : lostChr)
    if (lostSeen_.insert(c).second) lostChr_.push_back(c);
  if (showProgress_) ShowProgress(false);
}

StreamSummary StreamRun::Summary() const {
  StreamSummary s;
  s.probes = probes_;
  s.rows = rowCount_;
  s.repeated = lines_.Repeated();
  s.repeatedExamples = lines_.RepeatedExamples();
  s.lostProbes = lost_;
  s.lostChr = lostChr_;
  s.header = lines_.Width() > 0;
  s.sorted = lines_.Sorted();
  s.why = lines_.WhyUnsorted();
  return s;
}

}  // namespace vantrel
