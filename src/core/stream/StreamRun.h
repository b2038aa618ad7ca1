// Annotating a probe file into a result file in one pass, without R: the
// whole-file pipeline over a plain settings struct, the run's one const
// Reference and the writer of its rows (ChunkRows), with the run's counts
// in a plain summary (StreamRun.cpp). The R boundary (StreamFileR.cpp)
// reads its settings and tables, calls it and makes the R results.
#ifndef VANTREL_STREAMRUN_H
#define VANTREL_STREAMRUN_H

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ChunkMapper.h"
#include "ChunkRows.h"
#include "Interrupts.h"
#include "LineSource.h"
#include "ProbeChunk.h"
#include "ProbeLines.h"
#include "Reference.h"
#include "RegionCells.h"
#include "RunOptions.h"

namespace vantrel {

// Where a run's rows go: the run appends to Buffer() and calls Flush() to
// hand on what it holds (which leaves it empty), or hands on bytes of its
// own with Write().
class RowOutput {
 public:
  virtual ~RowOutput() = default;
  virtual std::string& Buffer() = 0;
  virtual void Flush() = 0;
  virtual void Write(const char* p, size_t n) = 0;
};

// A failure of the run whose message is the whole error (a chunk's error
// raised in input order, a damaged task, a run asked for what it does not
// do); the boundary raises it as its own error.
class StreamError : public std::runtime_error {
 public:
  explicit StreamError(const std::string& what) : std::runtime_error(what) {}
};

// What a run is asked to do.
struct StreamSettings {
  // The probe lines (ProbeLines): their format, the input's name as
  // messages show it, by strand, whether the row order is followed (for an
  // index), the separator of cells within one (empty: none).
  int format = 0;
  std::string shown;
  bool strandSpecific = false, index = false;
  std::string cellSeparator;
  double chunkSize = 0;  // at most this many probes annotated at a time
  bool progress = false, autoStyle = false;
  int threads = 1;
  std::vector<std::string> knownChr, leadNames, annoNames, separators;
  // The forms beyond the plain cells: a table's separator, the probe's
  // anchor (and its peak field), the per-probe tx_region cell.
  bool hasTableSeparator = false, hasAnchor = false;
  int tableSeparator = 0, anchor = 0, peakField = 0;
  bool codingCell = false;
};

// What the rows are written with besides the reference (ChunkRows).
struct StreamTables {
  std::unique_ptr<const HitColumnCells> hitColumns;  // null: none
  RegionCells regions{false, std::string()};          // no sets: none
  std::unique_ptr<const BestRule> bestRule;           // null: not best rows
};

// What a run counted over the whole input.
struct StreamSummary {
  double probes = 0, rows = 0, repeated = 0, lostProbes = 0;
  std::vector<std::string> repeatedExamples, lostChr;
  bool header = false, sorted = false;
  std::string why;
};

// A task mapped by a worker's run: its rows as text, its counts, the
// chromosomes the annotation lacks in the order met.
struct MappedTask {
  std::string text;
  double rows = 0, probes = 0, lostProbes = 0;
  std::vector<std::string> lostChr;
};

class StreamRun {
 public:
  // Called on the calling thread only, with the text of a progress line.
  using Progress = std::function<void(const std::string&)>;

  // A run that maps prepares its reference and rows in Prepare; one that
  // only reads its chunks (for workers in other processes to map) never
  // calls it; nor has it a source or an output (null). `src`, `sink` and
  // `interrupts` (which must outlive the run; null: never
  // stopped) is checked on the calling thread only.
  StreamRun(LineSource* src, RowOutput* sink, const StreamSettings& settings,
            const RunOptions& options, Interrupts* interrupts, Progress progress);
  // A mapper per thread over `reference` (which must outlive the run), and
  // the rows' writer with `tables`.
  void Prepare(const Reference& reference, StreamTables tables);
  // The whole input, after the probes of the lines held (HoldLine).
  void Run();
  StreamSummary Summary() const;

  // A line read from the source before the run, whose probe begins it.
  void HoldLine(const char* line, size_t length);
  void HoldDone() { prefixHeld_ = true; }

  // The run in parts, for workers in other processes: this process reads
  // the input into tasks (NextTask), each worker maps them with a run of
  // its own (MapTask), and this process writes their rows in input order
  // (TakeTask) and ends the output (Finish).
  bool Reads() const { return src_ && sink_; }
  // The next task of up to `most` probes as bytes; empty once the input has
  // no more probes.
  std::string NextTask(double most);
  MappedTask MapTask(const char* task, size_t length);
  void TakeTask(const char* text, size_t length, double rows, double probes, double lostProbes,
                const std::vector<std::string>& lostChr);
  void Finish();

 private:
  // A chunk in the pipeline: its probes, the rows written from them, and
  // the error its worker met.
  struct Block {
    Chunk chunk;
    RowFormatter rows;
    size_t worker = 0;  // the mapper it is mapped with
    double first = 0;   // probes of the input before it
    std::string error;
  };
  static ProbeLines SettingsLines(const StreamSettings& s) {
    return ProbeLines(s.format, s.shown, s.strandSpecific, s.index, s.cellSeparator);
  }
  // Reads the next chunk of each block (false when none has probes); on
  // the reader worker, or the calling thread.
  bool Fill(std::vector<Block>& blocks);
  // Fill's parts for one block: its next chunk read (`keep`: after the
  // probes it holds), and its probes' engine slots.
  void ReadBlock(Block& block, bool keep, double most);
  void PlaceBlock(Block& block);
  // Maps a block's chunk and writes its rows (on a worker, or this thread).
  void Work(Block& block) const;
  // Hands the blocks' rows to the sink in order; raises a block's error.
  // On the calling thread only.
  void Take(std::vector<Block>& blocks);
  void Rounds(std::vector<Block>& first);
  int SlotOf(Chunk& chunk, std::string_view chr, char strand);
  void WriteHeader();
  void ShowProgress(bool last);
  void Poll() const {
    if (interrupts_) interrupts_->Check();
  }

  LineSource* src_;
  RowOutput* sink_;
  ProbeLines lines_;
  Interrupts* interrupts_;
  Progress progress_;
  Block held_;  // the probes of the lines read before the run, until its first chunk
  RunOptions options_;
  const Reference* ref_ = nullptr;                      // Prepare
  std::vector<std::unique_ptr<ChunkMapper> > mappers_;  // one per thread
  std::unique_ptr<const ChunkRows> rows_;
  double chunkSize_;
  bool showProgress_, strandSpecific_, autoStyle_;
  int threads_;
  std::unordered_set<std::string> knownChr_;
  std::vector<std::string> leadNames_, annoNames_, separators_;
  bool codingCell_ = false;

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

}  // namespace vantrel

#endif  // VANTREL_STREAMRUN_H
