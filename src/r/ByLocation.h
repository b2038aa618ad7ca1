// The location variant: probes given by genomic position and transcript group.
#ifndef VANTREL_BYLOCATION_H
#define VANTREL_BYLOCATION_H

#include <functional>

#include "Annotator.h"
#include "NearestTss.h"

class ByLocation : public Annotator {
 public:
  // The reference path: every transcript row of the group is a candidate,
  // instead of those the window index finds. Same results, linear cost.
  bool scanAll;

  explicit ByLocation(SEXP options)
      : Annotator(options), scanAll(false), probeTxGroup(0), probeChr(0), probeStrand(0) {}
  ~ByLocation() {}

  // Each probe of a known group, in the order the mapping styles visit
  // them (by group row, then start): visit(row, probeStart, probeEnd,
  // candidates) with its candidate transcript rows, ascending
  // (CandidateRows), once its nearest transcript is noted when the options
  // ask for it. A probe of an unknown group is passed over (its row stays
  // empty) and the group noted in the report. The mapping styles reduce
  // each probe's hits in `visit`; a layer over the engine may classify the
  // candidates its own way (ProbeVisit).
  template <class Fn>
  void EachProbe(const Fn& visit);
  using ProbeVisit =
      std::function<void(int row, int probeStart, int probeEnd, const std::vector<int>& candidates)>;

  // Mapping from plain arrays, for worker threads: probe i of n has group
  // row groupRow[i] (a row of the reference, never unknown) and the
  // positions start[i], end[i]. The rows are reset for n probes and mapped
  // by the options' style; nothing here reaches R once PrepareTssSites has
  // run (when the options ask for the nearest TSS) and checkInterrupts is
  // off. The arrays are read during the call only.
  void MapPlain(const int* groupRow, const int* start, const int* end, int n);
  // The TSS position and strand of every transcript row, read from the
  // reference once (the main thread's part of the nearest-TSS notes).
  void PrepareTssSites();
  // Whether the mapping loop checks R's interrupts (the main thread only).
  bool checkInterrupts = true;

 protected:
  // The probe table (SetInput).
  Rcpp::CharacterVector probeTxGroup;
  Rcpp::CharacterVector probeChr;     // held; no style reads it
  Rcpp::CharacterVector probeStrand;  // held; no style reads it
  Rcpp::IntegerVector probeStart;
  Rcpp::IntegerVector probeEnd;

  void GetMapping_INTRONEXON() override;
  void GetMapping_NO_INTRONEXON() override;
  void GetMapping_EXON_NO_INTRON() override;
  void SetInput(SEXP input) override;
  void MapRecords() override;
  void ReleaseInput() override;
  // The groups' window indexes, unless every row is scanned.
  ReferenceNeeds Needs() const override {
    ReferenceNeeds needs;
    needs.groupIndexes = !scanAll;
    return needs;
  }

 private:
  // The run's place in each group's window index.
  std::vector<WindowSweep> sweeps;
  // A probe to map: group row in the high half of the key, start
  // (order-preserving as unsigned) in the low half.
  struct Visit {
    uint64_t key;
    int row;
    int end;
  };
  // From the R vectors, or (during MapPlain) the plain arrays.
  std::vector<Visit> VisitOrder();
  void SortVisits(std::vector<Visit>& visits);
  const int* plainGroup_ = nullptr;
  const int* plainStart_ = nullptr;
  const int* plainEnd_ = nullptr;
  // Nearest TSS: per transcript row its TSS position and strand, per group
  // row the sorted sites, built on first use.
  std::vector<int> tss;
  std::vector<unsigned char> tssPlus;
  std::vector<TssIndex> groupTss;
  size_t tssGroups_ = 0;
  bool tssReady_ = false;
  // The sites (once), each group's index rewound, no probe noted yet.
  void PrepareTss();
  // Notes result row i's nearest transcript for the probe (ps, pe) of
  // group row g; probes of a group come in ascending start.
  void NoteNearest(int g, int ps, int pe, int i);
  template <int STYLE, bool OVERLAP>
  void MapProbes();
  // Transcript rows of group row g whose search window the probe hits,
  // ascending: the rows a full scan would give a mapping a chance (plus, for
  // a probe longer than some windows, those lying between its ends, which
  // the classification drops); every row of the group when scanAll is set.
  // Under the overlap rule: every row whose window shares a base with
  // [probeStart, probeEnd]. Probes of a group must come in ascending start.
  void CandidateRows(int g, int probeStart, int probeEnd, std::vector<int>& rows);
};

SEXP annotateByLocation(const RunArgs& args);
// The same run through the full scan of each group; used to check the index.
SEXP annotateByLocationScan(const RunArgs& args);

#endif
