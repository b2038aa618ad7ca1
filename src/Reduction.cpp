// Reducing a probe's hits to its row: the distinct rows that probes with
// the same hits share (the order of the hits is KeyOrder's).
#include "Annotator.h"

namespace vantrel {

uint64_t hashHits(const Hit* h, size_t n) {
  uint64_t x = 0x9e3779b97f4a7c15ULL ^ n;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(h[i].t)) << 32 |
                        static_cast<uint32_t>(h[i].num)) ^
                       (static_cast<uint64_t>(h[i].type) << 29);
    x = (x ^ v) * 0xff51afd7ed558ccdULL;
    x ^= x >> 32;
  }
  return x;
}
}  // namespace vantrel

// Rebuilds the open-addressing table of row ids with at least `atLeast`
// slots (a power of two, never fewer than 1024).
void Annotator::GrowRowSlots(size_t atLeast) {
  size_t size = std::max<size_t>(1024, rowSlot.size());
  while (size < atLeast) size *= 2;
  if (size == rowSlot.size()) return;
  std::vector<int> slots(size, -1);
  const size_t mask = slots.size() - 1;
  for (size_t d = 0; d < rowHash.size(); ++d) {
    size_t s = rowHash[d] & mask;
    while (slots[s] >= 0) s = (s + 1) & mask;
    slots[s] = static_cast<int>(d);
  }
  rowSlot.swap(slots);
}

void Annotator::ReserveRows(size_t rows, size_t hits) {
  rowHits.reserve(rowHits.size() + hits);
  rowFrom.reserve(rowFrom.size() + rows);
  rowHash.reserve(rowHash.size() + rows);
  GrowRowSlots(2 * (rowHash.size() + rows));
}

// The id of the distinct row with this sorted hit list, kept on first sight.
int Annotator::InternRow(const Hit* hits, size_t n) {
  // Neighbouring probes often have the same hits.
  if (lastRow >= 0 && RowIs(lastRow, hits, n)) return lastRow;
  return InternRow(hits, n, vantrel::hashHits(hits, n));
}

void Annotator::PrefetchRowSlot(uint64_t h) const {
  if (!rowSlot.empty()) VANTREL_PREFETCH(&rowSlot[h & (rowSlot.size() - 1)]);
}

int Annotator::InternRow(const Hit* hits, size_t n, uint64_t h) {
  if (lastRow >= 0 && rowHash[lastRow] == h && RowIs(lastRow, hits, n)) return lastRow;
  // The table is kept at most half full.
  if ((rowHash.size() + 1) * 2 > rowSlot.size()) GrowRowSlots(2 * (rowHash.size() + 1));
  const size_t mask = rowSlot.size() - 1;
  for (size_t s = h & mask;; s = (s + 1) & mask) {
    const int d = rowSlot[s];
    if (d < 0) {
      if (rowHash.size() >= static_cast<size_t>(INT_MAX))
        fail("result: more distinct rows than the engine can hold");
      rowSlot[s] = static_cast<int>(rowHash.size());
      rowHash.push_back(h);
      rowHits.insert(rowHits.end(), hits, hits + n);
      rowFrom.push_back(rowHits.size());
      return lastRow = rowSlot[s];
    }
    if (rowHash[d] == h && RowIs(d, hits, n)) return lastRow = d;
  }
}

// Sorts the probe's hits by key (equal keys keep their append order) and
// records its distinct row; the cells are written by FlushRows. Facts, when
// given, take the places of their hits.
void Annotator::ReduceHits(Hit* hits, size_t n, int row, HitFact* facts, bool sorted) {
  if (row < 0 || static_cast<size_t>(row) >= probeRow.size())
    fail("result: row %d is outside the result's %.0f rows", row, static_cast<double>(probeRow.size()));
  if (n == 0) {
    probeRow[row] = PROBE_NO_HITS;
    return;
  }
  if (!sorted) keyOrder.Sort(hits, n, facts, sortScratch);
  probeRow[row] = InternRow(hits, n);
}

void Annotator::ReduceLists(Hit* store, const std::vector<size_t>& from, HitFact* facts, bool sorted) {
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
    PrefetchRowSlot(hashes[i % ahead]);
  };
  for (size_t i = 0; i < std::min(ahead, np); ++i) prepare(i);
  for (size_t i = 0; i < np; ++i) {
    if ((i & 0xFFF) == 0) Rcpp::checkUserInterrupt();
    const size_t n = from[i + 1] - from[i];
    const uint64_t h = hashes[i % ahead];
    if (i + ahead < np) prepare(i + ahead);
    probeRow[i] = n == 0 ? PROBE_NO_HITS : InternRow(store + from[i], n, h);
  }
}

// The runs of equal keys of distinct row d, into runStart (kept for the
// last row asked).
void Annotator::RowRuns(int d) {
  if (runRow == d) return;
  const Hit* hits = &rowHits[rowFrom[d]];
  const size_t n = rowFrom[d + 1] - rowFrom[d];
  unsigned char* starts = &hitStartsRun[rowFrom[d]];
  runStart.clear();
  if (!rowRunsKnown[d]) {
    for (size_t i = 0; i < n; ++i)
      if (i == 0 || keyOrder.Compare(hits[i], hits[runStart.back()]) != 0) {
        runStart.push_back(static_cast<int>(i));
        starts[i] = 1;
      }
    rowRunsKnown[d] = 1;
  } else {
    for (size_t i = 0; i < n; ++i)
      if (starts[i]) runStart.push_back(static_cast<int>(i));
  }
  runRow = d;
}
