// Region sets: the regions of a set each probe hits (see RegionSets.h).
#include "RegionSets.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "Errors.h"
#include "Reference.h"  // NA_INT
#include "WindowIndex.h"
#include "Windows.h"

namespace {

enum { STRAND_ANY = 0, STRAND_PLUS = 1, STRAND_MINUS = 2 };

// A probe on strand p may hit a region on strand r: either is "*", or both
// are the same.
inline bool strandsMeet(int p, int r) { return p == STRAND_ANY || r == STRAND_ANY || p == r; }

}  // namespace

namespace vantrel {

void regionOverlaps(const PlaceColumns& set, const PlaceColumns& probes, bool overlapRule,
                    RegionHits& out, Interrupts& interrupts) {
  const int *rc = set.chr, *rs = set.start, *re = set.end, *rst = set.strand;
  const int *pc = probes.chr, *ps = probes.start, *pe = probes.end, *pst = probes.strand;
  const std::ptrdiff_t nr = set.rows, np = probes.rows;
  if (nr >= INT_MAX) fail("regions: %.0f rows are more than the index can take", static_cast<double>(nr));

  // Regions by chromosome, set order within one: region k of the sorted
  // order is set row order[k]; chromosome c holds sorted rows
  // [from[c - 1], from[c]).
  int chromosomes = 0;
  for (std::ptrdiff_t k = 0; k < nr; ++k) {
    if (rc[k] == NA_INT || rc[k] < 1) fail("regions: chromosome code of row %.0f is not positive", k + 1.0);
    if (rs[k] == NA_INT || re[k] == NA_INT) fail("regions: row %.0f has NA as start or end", k + 1.0);
    chromosomes = std::max(chromosomes, rc[k]);
  }
  std::vector<int> from(static_cast<size_t>(chromosomes) + 1, 0);
  for (std::ptrdiff_t k = 0; k < nr; ++k) ++from[rc[k]];
  for (int c = 1; c <= chromosomes; ++c) from[c] += from[c - 1];
  std::vector<int> order(static_cast<size_t>(nr));
  {
    std::vector<int> next(from.begin(), from.end() - 1);
    for (std::ptrdiff_t k = 0; k < nr; ++k) order[next[rc[k] - 1]++] = static_cast<int>(k);
  }
  std::vector<TranscriptWindows> bounds(static_cast<size_t>(nr));
  for (std::ptrdiff_t k = 0; k < nr; ++k) {
    TranscriptWindows& w = bounds[k];
    const int r = order[k];
    w = TranscriptWindows{rs[r], re[r], rs[r], re[r], rs[r], re[r], rs[r], re[r]};
  }
  std::vector<WindowIndex> index(static_cast<size_t>(chromosomes));

  // The probes on the set's chromosomes, visited by chromosome and start:
  // neighbouring probes then read the same part of the index, and one sweep
  // along each chromosome's regions serves its probes.
  struct Visit {
    uint64_t key;  // chromosome code, then the lower end (order-preserving as unsigned)
    int row;
  };
  std::vector<Visit> visits;
  visits.reserve(static_cast<size_t>(np));
  bool ordered = true;
  for (std::ptrdiff_t i = 0; i < np; ++i) {
    const int c = pc[i];
    if (c == NA_INT || c < 1 || c > chromosomes) continue;
    if (ps[i] == NA_INT || pe[i] == NA_INT) fail("probes: row %.0f has NA as start or end", i + 1.0);
    const int lo = std::min(ps[i], pe[i]);
    const uint64_t key = static_cast<uint64_t>(c) << 32 | (static_cast<uint32_t>(lo) ^ 0x80000000u);
    if (!visits.empty() && key < visits.back().key) ordered = false;
    visits.push_back(Visit{key, static_cast<int>(i)});
  }
  if (!ordered)
    std::stable_sort(visits.begin(), visits.end(),
                     [](const Visit& x, const Visit& y) { return x.key < y.key; });

  std::vector<int> rows;
  rows.reserve(64);
  int swept = 0;  // the chromosome whose sweep is under way
  WindowSweep cursor;
  for (size_t v = 0; v < visits.size(); ++v) {
    if ((v & 0xFFFF) == 0) interrupts.Check();
    const std::ptrdiff_t i = visits[v].row;
    const int c = pc[i];
    const int a = ps[i], b = pe[i];
    WindowIndex& w = index[c - 1];
    if (!w.IsBuilt()) w.Build(bounds, from[c - 1], from[c] - 1);
    if (c != swept) {
      cursor.Reset();
      swept = c;
    }
    rows.clear();
    // The regions that share a base with [a, b] (short probes by the sweep,
    // long ones by the tree); under the end-point rule those that hold a or
    // b are kept below. A probe whose start is after its end has no base
    // and overlaps nothing.
    if (overlapRule && a > b) continue;
    const int lo = std::min(a, b), hi = std::max(a, b);
    if (static_cast<int64_t>(hi) - lo <= 4096)
      cursor.Sweep(w, lo, hi, rows);
    else
      w.Overlap(lo, hi, rows);
    // Set rows, in set order, each once, of the strands the probe meets.
    size_t kept = 0;
    for (const int k : rows) {
      const TranscriptWindows& x = bounds[k];
      if (!overlapRule && !hits(a, b, x.regionStart, x.regionEnd)) continue;
      const int r = order[k];
      if (strandsMeet(pst[i], rst[r])) rows[kept++] = r;
    }
    rows.resize(kept);
    if (rows.empty()) continue;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    out.Hit(i, rows);
  }
}

}  // namespace vantrel
