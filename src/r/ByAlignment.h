// The alignment variant: probes named in a probe sequence file, positions
// taken from an aligner's text output against transcript sequences.
#ifndef VANTREL_BYALIGNMENT_H
#define VANTREL_BYALIGNMENT_H

#include <functional>
#include <unordered_set>

#include "Annotator.h"
#include "LineReader.h"

class ByAlignment : public Annotator {
 public:
  explicit ByAlignment(SEXP options)
      : Annotator(options), filterColumn(0), probeColumn(0), transcriptColumn(0),
        positionColumn(0), filterLimit(0), positionOffset(0) {}
  ~ByAlignment() {}

  // The usable lines of the alignment file, read on this thread as the
  // mapping styles read them (the same lines passed over, noted in the
  // report or failed on): place(probe, probeStart, probeEnd, t) for each,
  // in file order, with the probe's number, the span to test and the
  // transcript row the line names. For a layer over the engine that
  // classifies the lines its own way; the mapping styles do not use it.
  using LinePlace = std::function<void(int probe, int probeStart, int probeEnd, int t)>;
  void EachAlignment(const LinePlace& place);

 protected:
  // The input list's settings (SetInput).
  NameShards probeIndex;                           // probe name -> probe number
  std::string alignmentFile;
  std::string fieldSeparators;                     // each character separates fields
  int filterColumn;                                // field numbers count from 0
  int probeColumn;
  int transcriptColumn;
  int positionColumn;
  int filterLimit;                                 // a line is used when its filter value is below
  int positionOffset;                              // subtracted from the alignment position

  void GetMapping_INTRONEXON() override;
  void GetMapping_NO_INTRONEXON() override;
  void GetMapping_EXON_NO_INTRON() override;
  void SetInput(SEXP input) override;
  void MapRecords() override;
  void ReleaseInput() override;
  // Alignment lines name transcripts.
  ReferenceNeeds Needs() const override {
    ReferenceNeeds needs;
    needs.transcriptNames = true;
    return needs;
  }

 private:
  void CheckNoProbes(const std::string& probeFile, const std::string& head) const;
  bool ReadsSamColumns() const;
  // With options.checkLayout: fails when the alignment file's first lines
  // (`head`) are SAM and the layout does not read SAM's columns.
  void CheckLayout(std::string_view head) const;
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
    int span;            // transcript bases from the line's CIGAR, or -1
  };
  // How lines are cut: the fields up to the last one a line needs.
  struct LineScan {
    vantrel::Cutter cutter;
    size_t needed;       // a line with no more fields than this is passed over
    size_t most;         // fields cut at most
  };
  LineScan ScanOf() const;
  // Where the outcome of each line goes: the hit of mapping style STYLE
  // straight into the run's stores (DirectSink), or into a block's own
  // (BlockSink), merged in file order; or the line itself to a caller
  // (LineSink). A sink's Place takes each usable line; what the lines met
  // goes into the run's report (ReportSink) or the block.
  struct ReportSink;
  template <int STYLE>
  struct DirectSink;
  template <int STYLE>
  struct BlockSink;
  struct LineSink;
  struct Block;
  template <int STYLE, class Sink>
  void PlaceHit(const PendingLine& b, int ps, int pe, int t, Sink& sink) const;
  template <int STYLE>
  void MapAlignments();
  // Opens the alignment file and calls use(reader) with its reader.
  template <class Use>
  void WithLines(const LineScan& scan, const Use& use);
  // The stream of one reader: text lines (LineReader) or the SAM lines of
  // BAM or CRAM records (vantrel::RecordLines).
  template <int STYLE, class Reader>
  void StreamAlignments(Reader& reader, const LineScan& scan);
  template <class Lines, class Sink>
  void ScanLines(Lines& lines, Sink& sink, const LineScan& scan, bool interrupts) const;
  // The whole file through ScanLines on this thread; a bad position fails
  // the run naming the file's line.
  template <class Reader, class Sink>
  void ScanFile(Reader& reader, Sink& sink, const LineScan& scan) const;
  template <class Sink>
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
  // The classified alignments of every probe, in file order, as numbers
  // (whose texts follow from them): one array, cut into runs of lines of
  // one probe.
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
