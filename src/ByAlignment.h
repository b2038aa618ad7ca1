// The alignment variant: probes named in a probe sequence file, positions
// taken from an aligner's text output against transcript sequences.
#ifndef VANTREL_BYALIGNMENT_H
#define VANTREL_BYALIGNMENT_H

#include <unordered_set>

#include "Annotator.h"
#include "LineReader.h"

// Cuts `text` at every character of `separators`, keeping empty pieces:
// n separators give n + 1 pieces. Returns `pieces`.
std::vector<std::string>& splitString(std::vector<std::string>& pieces,
                                      const std::string& text,
                                      const std::string& separators);

// The fields of one text cut by splitString and by the stream's Cutter, as
// list(split, cut): the tests hold both to the same rule.
SEXP cutFields(SEXP text, SEXP separators);

class ByAlignment : public Annotator {
 public:
  // Per probe (in order of first appearance): the Mapping records of a run
  // that collects records; empty otherwise.
  std::vector<std::vector<Mapping> > probeMappings;
  NameShards probeIndex;                           // probe name -> probe number
  std::string alignmentFile;
  std::string fieldSeparators;                     // each character separates fields
  int filterColumn;                                // field numbers count from 0
  int probeColumn;
  int transcriptColumn;
  int positionColumn;
  int filterLimit;                                 // a line is used when its filter value is below
  int positionOffset;                              // subtracted from the alignment position

  explicit ByAlignment(SEXP options)
      : Annotator(options), filterColumn(0), probeColumn(0), transcriptColumn(0),
        positionColumn(0), filterLimit(0), positionOffset(0) {}
  ~ByAlignment() {}

  void GetMapping_INTRONEXON() override;
  void GetMapping_NO_INTRONEXON() override;
  void GetMapping_EXON_NO_INTRON() override;
  void SetInput(SEXP input) override;
  void ReleaseInput() override;
  // Alignment lines name transcripts.
  ReferenceNeeds Needs() const override {
    ReferenceNeeds needs;
    needs.transcriptNames = true;
    return needs;
  }

 private:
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
    int mismatches;      // NA_INTEGER when not read
    char strand;         // '+', '-', or 0 when not read
  };
  // How lines are cut: the fields up to the last one a line needs.
  struct LineScan {
    vantrel::Cutter cutter;
    size_t needed;       // a line with no more fields than this is passed over
    size_t most;         // fields cut at most
  };
  // Where the outcome of each line goes: straight into the run's stores
  // (DirectSink), or into a block's own (BlockSink), merged in file order.
  struct DirectSink;
  struct BlockSink;
  struct Block;
  template <int STYLE>
  void MapAlignments();
  // The stream of one reader: text lines (LineReader) or the SAM lines of
  // BAM or CRAM records (vantrel::RecordLines).
  template <int STYLE, class Reader>
  void StreamAlignments(Reader& reader, const LineScan& scan);
  template <int STYLE, class Lines, class Sink>
  void ScanLines(Lines& lines, Sink& sink, const LineScan& scan, bool interrupts) const;
  template <int STYLE, class Sink>
  void ClassifyBatch(std::vector<PendingLine>& batch, const std::string& batchText,
                     size_t& work, Sink& sink) const;
  // The stream on `threads` worker threads: this thread reads blocks of
  // whole lines while the workers scan the blocks read before.
  template <int STYLE, class Reader>
  void MapThreaded(Reader& reader, const LineScan& scan);
  // Sorts each probe's hits (facts with them, when `withFacts`) on
  // `threads` worker threads; `from` as HitsByProbe gives it.
  void ReduceApart(const std::vector<size_t>& from, bool withFacts);
  // (Both in AlignmentThreads.cpp.)
  void ReduceProbes();
  std::unordered_set<std::string> unknownProbeNames;
  std::string nameBuffer;
  // The classified alignments of every probe, in file order, as numbers (far
  // smaller than Mapping records, whose texts follow from them): one array,
  // cut into runs of lines of one probe.
  struct HitRun {
    int probe;
    int count;
  };
  std::vector<Hit> hitStore;
  std::vector<HitRun> hitRuns;
  // For per-hit results: what each line of hitStore said of its hit, in
  // the same order; and each probe's sequence length when the probe length
  // is its own.
  std::vector<HitFact> factStore;
  std::vector<int> sequenceLength;
  void AddHit(int probe, const Hit& hit);
  // The strand and mismatches that the options name, read from one line.
  void ReadFacts(const char* text, const std::vector<std::pair<size_t, size_t> >& fields,
                 PendingLine& b) const;
  // Puts hitStore in probe order (file order within a probe) and returns
  // where each probe's hits begin, probe count + 1 offsets.
  std::vector<size_t> HitsByProbe();
};

SEXP annotateByAlignment(const RunArgs& args);

#endif
