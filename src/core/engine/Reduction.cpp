// Reducing a probe's hits to its row: the distinct rows that probes with
// the same hits share (the order of the hits is KeyOrder's).
#include "Reduction.h"

#include <algorithm>
#include <cstdint>

#include "Errors.h"
#include "NameIndex.h"

// Sorts the probe's hits by key (equal keys keep their append order) and
// records its distinct row; the cells are made by ResultCells. Facts, when
// given, take the places of their hits.
void RowReduction::ReduceHits(Hit* hits, size_t n, int row, HitFact* facts, bool sorted) {
  if (row < 0 || static_cast<size_t>(row) >= probeRow.size())
    fail("result: row %d is outside the result's %.0f rows", row, static_cast<double>(probeRow.size()));
  if (n == 0) {
    probeRow[row] = PROBE_NO_HITS;
    return;
  }
  if (!sorted) keyOrder.Sort(hits, n, facts, sortScratch);
  probeRow[row] = distinct.Intern(hits, n);
}

void RowReduction::ReduceLists(Hit* store, const std::vector<size_t>& from, HitFact* facts, bool sorted) {
  const size_t np = from.empty() ? 0 : from.size() - 1;
  if (np > probeRow.size())
    fail("result: %.0f hit lists for the result's %.0f rows", static_cast<double>(np),
         static_cast<double>(probeRow.size()));
  // The table of row ids is far larger than the processor's caches: each
  // list is sorted and hashed some lists ahead of its look-up, and the slot
  // it will look at is fetched meanwhile.
  const size_t ahead = 16;
  uint64_t hashes[ahead];
  auto prepare = [&](size_t i) {
    const size_t n = from[i + 1] - from[i];
    if (n == 0) return;
    if (!sorted) keyOrder.Sort(store + from[i], n, facts ? facts + from[i] : nullptr, sortScratch);
    hashes[i % ahead] = vantrel::hashHits(store + from[i], n);
    distinct.Prefetch(hashes[i % ahead]);
  };
  for (size_t i = 0; i < std::min(ahead, np); ++i) prepare(i);
  for (size_t i = 0; i < np; ++i) {
    if ((i & 0xFFF) == 0) Poll();
    const size_t n = from[i + 1] - from[i];
    const uint64_t h = hashes[i % ahead];
    if (i + ahead < np) prepare(i + ahead);
    probeRow[i] = n == 0 ? PROBE_NO_HITS : distinct.Intern(store + from[i], n, h);
  }
}
