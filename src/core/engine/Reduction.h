// Reducing each probe's hits to its result row: the hits sorted by key and
// the list kept once among the run's distinct rows (DistinctRows), which
// result rows share. R-free: the engine asks for interrupts through Poll.
#ifndef VANTREL_REDUCTION_H
#define VANTREL_REDUCTION_H

#include <cstddef>
#include <vector>

#include "DistinctRows.h"
#include "Hits.h"
#include "KeyOrder.h"

// What a result row's distinct row may be instead of one.
enum { PROBE_UNSET = -2, PROBE_NO_HITS = -1 };

class RowReduction {
 public:
  virtual ~RowReduction() {}
  // The reduction of a list of hits: the hits are sorted and the row is
  // recorded as one of the run's distinct rows. `facts`, when given, are
  // moved with their hits. `sorted`: the hits are in order already.
  void ReduceHits(Hit* hits, size_t n, int row, HitFact* facts = nullptr, bool sorted = false);
  void ReduceHits(std::vector<Hit>& hits, int row) { ReduceHits(hits.data(), hits.size(), row); }
  // The same for result rows 0, 1, ...: row i's hits are
  // store[from[i], from[i + 1]), its facts (when given) at the same places.
  void ReduceLists(Hit* store, const std::vector<size_t>& from, HitFact* facts, bool sorted);

  // The order ReduceHits sorts hits into, over the reference; replaced by
  // one with ranks of the gene ids (KeyOrder::Ranked) before reductions of
  // many hits.
  KeyOrder keyOrder;
  // Room to sort long lists of hits with their facts (KeyOrder::Sort), reused.
  SortScratch sortScratch;

 protected:
  // Called every few thousand lists of a long reduction; the R engine
  // checks for a user interrupt there.
  virtual void Poll() {}
  // Per result row: its distinct row, or PROBE_*.
  std::vector<int> probeRow;
  // The distinct rows of the hit path, which result rows share.
  DistinctRows distinct;
};

#endif
