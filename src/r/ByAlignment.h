// The alignment variant: probes named in a probe sequence file, positions
// taken from an aligner's text output against transcript sequences.
#ifndef VANTREL_BYALIGNMENT_H
#define VANTREL_BYALIGNMENT_H

#include <functional>
#include <unordered_set>

#include "AlignmentScan.h"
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
  // The scan of the alignment file's lines over the reference, the options,
  // the layout above and the probes SetInput read.
  AlignmentScan Scan() const;
  using PendingLine = AlignmentScan::PendingLine;
  using Block = AlignmentScan::Block;
  // Where the outcome of each line goes: the hit of mapping style STYLE
  // straight into the run's stores (DirectSink), or the line itself to a
  // caller (LineSink); what the lines met goes into the run's report
  // (ReportSink). The workers' lines go into their blocks first
  // (AlignmentScan::BlockSink), merged in file order.
  struct ReportSink;
  template <int STYLE>
  struct DirectSink;
  struct LineSink;
  template <int STYLE>
  void MapAlignments();
  // Opens the alignment file and calls use(reader) with its reader.
  template <class Use>
  void WithLines(const AlignmentScan& scan, const Use& use);
  // The stream of one reader: text lines (LineReader) or the SAM lines of
  // BAM or CRAM records (vantrel::RecordLines).
  template <int STYLE, class Reader>
  void StreamAlignments(Reader& reader, const AlignmentScan& scan);
  // The whole file through the scan on this thread; a bad position fails
  // the run naming the file's line.
  template <class Reader, class Sink>
  void ScanFile(Reader& reader, Sink& sink, const AlignmentScan& scan) const;
  // The stream on `threads` worker threads: this thread reads blocks of
  // whole lines while the workers scan the blocks read before.
  template <int STYLE, class Reader>
  void MapThreaded(Reader& reader, const AlignmentScan& scan);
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
  // Puts hitStore in probe order (file order within a probe) and returns
  // where each probe's hits begin, probe count + 1 offsets.
  std::vector<size_t> HitsByProbe();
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
  void UnknownTranscript(const char* p, size_t n) { a.Report().NoteUnknownTranscript(p, n); }
  void UnknownProbe(const char* p, size_t n) {
    a.nameBuffer.assign(p, n);
    if (a.unknownProbeNames.insert(a.nameBuffer).second) a.Report().NoteUnknownProbe(a.nameBuffer);
  }
};

// The outcome of each line, straight into the run's stores and reports.
template <int STYLE>
struct ByAlignment::DirectSink : ReportSink {
  const AlignmentScan& scan;
  void Add(int probe, const Hit& hit, const HitFact& fact) {
    a.AddHit(probe, hit);
    if (a.options.hitRows) a.factStore.push_back(fact);
  }
  void Place(const PendingLine& b, int ps, int pe, int t) { scan.PlaceHit<STYLE>(b, ps, pe, t, *this); }
};

// Each usable line handed to a caller (EachAlignment), the rest into the
// run's report.
struct ByAlignment::LineSink : ReportSink {
  const LinePlace& place;
  void Place(const PendingLine& b, int ps, int pe, int t) { place(b.probe, ps, pe, t); }
};

SEXP annotateByAlignment(const RunArgs& args);

#endif
