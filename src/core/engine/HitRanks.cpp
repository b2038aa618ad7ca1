// Per-hit facts that follow from a hit's transcript and exon rows once the
// run is over: the exon or intron's rank in transcript direction, and the
// genomic place of a hit given on transcript (spliced) coordinates. One
// pass over the hit rows of the per-hit result, apart from the classifying
// engine. The R arguments are read, and the columns made, in HitRanksR.cpp.
#include "HitRanks.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "Errors.h"
#include "Windows.h"

namespace {
// The probe (s, e) shares a base with [a, b).
inline bool sharesBase(int s, int e, int a, int b) { return a < b && s < b && a <= e; }

// The gap after list position k (0-based) that holds the intron hit of the
// probe (s, e), found as the kernels find it: by the end-point rule the
// first region of the walk (exon k, then the gap after it) that an end lies
// in; by the overlap rule the first gap that shares a base with the probe.
// -1 when no gap holds it. `start` and `end` are the list's exons' bounds in
// list order.
int walkGap(int s, int e, const vantrel::ExonBounds* b, size_t n, bool overlap) {
  for (size_t k = 0; k + 1 < n; ++k) {
    if (overlap) {
      if (sharesBase(s, e, b[k].end, b[k + 1].start)) return static_cast<int>(k);
    } else {
      if (hits(s, e, b[k].start, b[k].end)) return -1;
      if (hits(s, e, b[k].end, b[k + 1].start)) return static_cast<int>(k);
    }
  }
  return -1;
}

// The same for a list whose exons ascend without overlap (each one's end at
// or before the next one's start), where the walk's regions follow each
// other on the genome and the one holding a position is found by bisection.
// An intron hit lies in no exon that the walk meets first, so by the
// end-point rule it is the lower of the gaps holding its ends; by the
// overlap rule the probe shares no base with an exon, so the first gap that
// ends after its start is the only one it can share a base with.
int sortedGap(int s, int e, const vantrel::ExonBounds* b, size_t n, bool overlap) {
  // The first k in [0, n - 1) whose gap [b[k].end, b[k + 1].start) ends after x.
  auto gapEndingAfter = [&](int x) {
    const vantrel::ExonBounds* it = std::upper_bound(
        b + 1, b + n, x, [](int v, const vantrel::ExonBounds& y) { return v < y.start; });
    return static_cast<size_t>(it - (b + 1));
  };
  if (overlap) {
    const size_t k = gapEndingAfter(s);
    return k + 1 < n && sharesBase(s, e, b[k].end, b[k + 1].start) ? static_cast<int>(k) : -1;
  }
  int best = -1;
  for (const int x : {s, e}) {
    const size_t k = gapEndingAfter(x);
    if (k + 1 < n && inRegion(x, b[k].end, b[k + 1].start) &&
        (best < 0 || static_cast<int>(k) < best))
      best = static_cast<int>(k);
  }
  return best;
}
}  // namespace

namespace vantrel {

int intronGap(int s, int e, const ExonBounds* b, size_t n, bool overlap, bool ascending) {
  return ascending ? sortedGap(s, e, b, n, overlap) : walkGap(s, e, b, n, overlap);
}

FeatureRanks::FeatureRanks(const std::vector<TxStrand>& strand, const int* eStart,
                           const int* eEnd, std::ptrdiff_t nExon, FlatLists lists, bool overlap,
                           bool transcriptOrder)
    : overlap_(overlap) {
  const std::ptrdiff_t nTx = static_cast<std::ptrdiff_t>(strand.size());
  if (nExon > INT_MAX - 2) fail("exon table: too many rows (%.0f)", static_cast<double>(nExon));
  nExon_ = static_cast<int>(nExon);
  span_.resize(static_cast<size_t>(nTx));
  bounds_.resize(lists.rows.size());
  for (std::ptrdiff_t t = 0; t < nTx; ++t) {
    Span& sp = span_[t];
    sp.from = lists.from[t];
    sp.n = static_cast<int>(lists.Count(static_cast<int>(t)));
    sp.fromLast = !transcriptOrder && strand[t] != TxStrand::kPlus;
    sp.ascending = true;
    for (size_t j = lists.from[t]; j < lists.from[t + 1]; ++j) {
      ExonBounds& b = bounds_[j];
      b = ExonBounds{eStart[lists.rows[j]], eEnd[lists.rows[j]]};
      if (b.start == NA_INT || b.end == NA_INT || b.start >= b.end ||
          (j > lists.from[t] && bounds_[j - 1].end > b.start))
        sp.ascending = false;
    }
  }
  exonRank_.assign(static_cast<size_t>(nExon), ExonRank{-1, 0});
  for (std::ptrdiff_t t = 0; t < nTx; ++t) {
    const Span& sp = span_[t];
    for (int k = 0; k < sp.n; ++k) {
      ExonRank& x = exonRank_[lists.rows[sp.from + k]];
      x = x.rank == -1 ? ExonRank{sp.fromLast ? sp.n - k : k + 1, sp.n} : ExonRank{-2, 0};
    }
  }
  rows_ = std::move(lists.rows);
}

void hitRanks(const FeatureRanks& ranks, std::ptrdiff_t rows, const int* txCode,
              const int* numCode, const int* probeAt, std::ptrdiff_t nProbe, const int* ps,
              const int* pe, int* rankOut, int* countOut, Interrupts& interrupts) {
  const bool perHit = probeAt == nullptr;
  for (std::ptrdiff_t i = 0; i < rows; ++i) {
    if ((i & 0xFFFFF) == 0) interrupts.Check();
    // The rows' transcripts and exons lie anywhere: those of a row further
    // on are fetched ahead, and for an intron the bounds of its list.
    if (i + 16 < rows) ranks.Prefetch(txCode[i + 16], numCode[i + 16], false);
    if (i + 8 < rows) ranks.Prefetch(txCode[i + 8], numCode[i + 8], true);
    ranks.Of(txCode[i], numCode[i], [&](int& s, int& e) {
      const std::ptrdiff_t p = perHit ? i : static_cast<std::ptrdiff_t>(probeAt[i]) - 1;
      const bool ok = p >= 0 && p < nProbe;
      s = ok ? ps[p] : NA_INT;
      e = ok ? pe[p] : NA_INT;
    }, rankOut[i], countOut[i]);
  }
}

HitGenome::HitGenome(const std::vector<TxStrand>& strand, const int* eStart, const int* eEnd,
                     std::ptrdiff_t nExon, FlatLists lists)
    : strand_(strand), lists_(std::move(lists)) {
  const std::ptrdiff_t nTx = static_cast<std::ptrdiff_t>(strand_.size());
  start_.assign(eStart, eStart + nExon);
  end_.assign(eEnd, eEnd + nExon);
  before_.resize(lists_.rows.size() + static_cast<size_t>(nTx));
  usable_.assign(static_cast<size_t>(nTx), 1);
  for (std::ptrdiff_t t = 0; t < nTx; ++t) {
    int64_t c = 0;
    const size_t from = lists_.from[t], n = lists_.Count(static_cast<int>(t));
    for (size_t k = 0; k < n; ++k) {
      const int e = lists_.rows[from + k];
      before_[from + t + k] = c;
      const int64_t len = static_cast<int64_t>(end_[e]) - start_[e];
      if (len <= 0 || start_[e] == NA_INT || end_[e] == NA_INT) usable_[t] = 0;
      c += len;
    }
    before_[from + t + n] = c;  // the total, after the last entry
  }
}

void HitGenome::Of(int tc, int pos, int reach, int sense, int& start, int& end, int& strand,
                   int& junction) const {
  start = end = strand = junction = NA_INT;
  if (tc == NA_INT || tc < 1 || tc > Transcripts()) return;
  const int t = tc - 1;
  const TxStrand ts = strand_[t];
  if (ts != TxStrand::kOther && (sense == 1 || sense == 2))
    strand = (sense == 1) == (ts == TxStrand::kPlus) ? 1 : 2;
  const size_t n = lists_.Count(t);
  if (n == 0 || !usable_[t] || pos == NA_INT || reach == NA_INT || reach < 0) return;
  const int64_t* const b = before_.data() + lists_.from[t] + t;  // n + 1 offsets
  const int64_t q0 = static_cast<int64_t>(pos) - 1, q1 = q0 + reach;
  if (q0 < 0 || q1 >= b[n]) return;
  const int* const r = lists_.Rows(t);
  // The list entry holding 0-based spliced position q, and its base.
  auto locate = [&](int64_t q, size_t& k) {
    size_t lo = 0, hi = n;  // b[lo] <= q < b[hi]
    while (hi - lo > 1) {
      const size_t mid = lo + (hi - lo) / 2;
      if (b[mid] <= q) lo = mid; else hi = mid;
    }
    k = lo;
    const int e = r[lo];
    const int64_t offset = q - b[lo];
    return ts == TxStrand::kPlus ? start_[e] + offset : end_[e] - 1 - offset;
  };
  size_t k0, k1;
  const int64_t g0 = locate(q0, k0), g1 = locate(q1, k1);
  const int64_t lo = g0 < g1 ? g0 : g1, hi = g0 < g1 ? g1 : g0;
  if (!fitsInt(lo) || !fitsInt(hi)) return;
  start = static_cast<int>(lo);
  end = static_cast<int>(hi);
  junction = k0 != k1;
}

void hitGenome(const HitGenome& genome, std::ptrdiff_t rows, const int* txCode, const int* pos,
               const int* reachOf, const int* sense, const GenomePlaces& out,
               Interrupts& interrupts) {
  for (std::ptrdiff_t i = 0; i < rows; ++i) {
    if ((i & 0xFFFFF) == 0) interrupts.Check();
    genome.Of(txCode[i], pos[i], reachOf[i], sense[i], out.start[i], out.end[i], out.strand[i],
              out.junction[i]);
  }
}

}  // namespace vantrel
