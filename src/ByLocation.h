// The location variant: probes given by genomic position and transcript group.
#ifndef VANTREL_BYLOCATION_H
#define VANTREL_BYLOCATION_H

#include "Annotator.h"

// The search windows [regionStart, regionEnd) of one group's transcripts as
// an implicit interval tree: the windows sorted by start, node i at level
// (number of trailing 1 bits of i), each node also holding the largest end
// in its subtree. Stab(x) finds the windows that hold x in O(log n + k).
// Windows with start >= end hold no position and are left out.
class WindowIndex {
 public:
  WindowIndex() : top(-1), built(false) {}
  bool IsBuilt() const { return built; }
  void Build(const std::vector<int>& regionStart, const std::vector<int>& regionEnd,
             int first, int last);
  // Appends the transcript rows whose window holds position x, in no order.
  void Stab(int x, std::vector<int>& rows) const { Overlap(x, x, rows); }
  // Appends the transcript rows whose window shares a position with [a, b]
  // (a <= b), each once, in no order.
  void Overlap(int a, int b, std::vector<int>& rows) const;
  // The same as Overlap for a run of queries whose a never decreases: a
  // sweep along the windows in start order that keeps the windows still
  // open. ResetSweep starts a new run.
  void ResetSweep() {
    next = 0;
    open.clear();
  }
  void Sweep(int a, int b, std::vector<int>& rows);

 private:
  struct Node {
    int start;
    int end;     // exclusive
    int maxEnd;  // largest end in the subtree rooted here
    int row;     // transcript row
  };
  std::vector<Node> nodes;  // ascending start
  int top;                  // level of the root; -1 when empty
  bool built;
  size_t next = 0;          // sweep: first window not yet admitted
  std::vector<int> open;    // sweep: admitted windows that end after the last a
};

class ByLocation : public Annotator {
 public:
  Rcpp::CharacterVector probeTxGroup;
  Rcpp::CharacterVector probeChr;     // held; no style reads it
  Rcpp::CharacterVector probeStrand;  // held; no style reads it
  std::vector<int> probeStart;
  std::vector<int> probeEnd;
  // The reference path: test every transcript row of the group instead of
  // the candidates that the window index finds. Same results, linear cost.
  bool scanAll;

  explicit ByLocation(SEXP options)
      : Annotator(options), probeTxGroup(0), probeChr(0), probeStrand(0), scanAll(false) {}
  ~ByLocation() {}

  void GetMapping_INTRONEXON() override;
  void GetMapping_NO_INTRONEXON() override;
  void GetMapping_EXON_NO_INTRON() override;
  void SetInput(SEXP input) override;
  void ReleaseInput() override;

 private:
  template <int STYLE>
  void MapProbes();
  // Transcript rows of group row g whose search window the probe hits,
  // ascending: the rows a full scan would give a mapping a chance (plus, for
  // a probe longer than some windows, those lying between its ends, which
  // the classification drops). Probes of a group must come in ascending
  // start.
  void CandidateRows(int g, int probeStart, int probeEnd, std::vector<int>& rows);

  std::vector<WindowIndex> groupWindows;  // per group row, built on first use
};

SEXP annotateByLocation(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6,
                        SEXP a7, SEXP a8, SEXP a9, SEXP a10);
// The same run through the full scan of each group; used to check the index.
SEXP annotateByLocationScan(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6,
                            SEXP a7, SEXP a8, SEXP a9, SEXP a10);

#endif
