// The best hit row of each probe (see BestRows.h): one pass over the
// per-hit rows, which hold each probe's hits together (probes in order).
#include "BestRows.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "Errors.h"
#include "Reference.h"  // NA_INT

namespace {

int codeAt(const int* v, std::ptrdiff_t i) { return v == nullptr ? vantrel::NA_INT : v[i]; }

// A rank from a 1-based code into `table` (NA code: the table's last slot).
int rankOf(const vantrel::RankTable& table, int code) {
  const std::ptrdiff_t n = table.size;
  if (code == vantrel::NA_INT || code < 1 || code > n - 1) return table.rank[n - 1];
  return table.rank[code - 1];
}

}  // namespace

namespace vantrel {

void bestHits(const BestHitRows& in, const BestHitChoice& out, Interrupts& interrupts) {
  const std::ptrdiff_t n = in.rows;
  const int np = in.probes;
  const bool byProbe = in.perProbe;
  const std::ptrdiff_t nPos = in.positions;
  const int* pr = in.probe;
  const int* t = in.tx;
  const int* lt = in.loctype;
  const int* st = in.strand;
  const int* ts = in.txStart;
  const int* te = in.txEnd;
  const int* plo = in.lo;
  const int* phi = in.hi;
  const int* splus = in.strandPlus;
  const std::ptrdiff_t nStrand = in.strands;
  const std::ptrdiff_t nTypes = in.types;
  const int* edges = in.binEdges;
  const std::ptrdiff_t nEdges = in.edges;
  const int* binR = in.binRank;  // nEdges + 1 entries: the last past every edge

  int* first = out.first;
  for (int i = 0; i < np; ++i) first[i] = NA_INT;
  int* row = out.row;
  int* dist = out.distance;
  int* rank = out.rank;
  for (int i = 0; i < np; ++i) row[i] = dist[i] = rank[i] = NA_INT;
  // The best so far of the current probe: rank, |distance| (NA: largest),
  // transcript row.
  std::vector<int64_t> bestAbs(static_cast<size_t>(np), 0);
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    if ((i & 0xFFFFF) == 0) interrupts.Check();
    const int p = pr[i];
    if (p == NA_INT || p < 1 || p > np)
      fail("%s", ("best hits: row " + std::to_string(i + 1) + " has no probe").c_str());
    if (first[p - 1] == NA_INT) first[p - 1] = static_cast<int>(i + 1);
    // The hit's distance from its transcript's TSS.
    int d = NA_INT;
    const std::ptrdiff_t at = byProbe ? p - 1 : i;
    if (at >= nPos) fail("%s", ("best hits: probe " + std::to_string(p) + " has no position").c_str());
    const int s = plo[at], e = phi[at];
    const int sc = st[i];
    const bool plus = sc != NA_INT && sc >= 1 && sc <= nStrand && splus[sc - 1] == 1;
    if (s != NA_INT && e != NA_INT && ts[i] != NA_INT && te[i] != NA_INT) {
      const int64_t site = plus ? ts[i] : te[i];
      const int64_t a = std::min<int64_t>(s, e), b = std::max<int64_t>(s, e);
      int64_t gap = 0;
      if (site < a) gap = a - site;
      else if (site > b) gap = site - b;
      const int64_t v = ((a > site) == plus) ? gap : -gap;
      if (v > INT_MIN && v <= INT_MAX) d = static_cast<int>(v);
    }
    // The hit's class rank.
    const int type = lt[i];
    if (type == NA_INT || type < 1 || type > nTypes) continue;
    int r = in.typeRank[type - 1];
    if (r == 0) {
      r = rankOf(in.regionRank, codeAt(in.region, i));
    } else if (r == -1) {
      std::ptrdiff_t k = 0;
      if (d == NA_INT) {
        k = nEdges;
      } else {
        const int64_t ad = std::llabs(static_cast<long long>(d));
        while (k < nEdges && ad > edges[k]) ++k;
      }
      r = binR[k];
    } else if (r == -2) {
      r = rankOf(in.sideRank, codeAt(in.side, i));
    }
    if (r == NA_INT) continue;
    const int64_t ad = d == NA_INT ? std::numeric_limits<int64_t>::max()
                                   : std::llabs(static_cast<long long>(d));
    const int j = p - 1;
    const int ti = t[i] == NA_INT ? INT_MAX : t[i];
    bool better = row[j] == NA_INT;
    if (!better) {
      const int bt = t[row[j] - 1] == NA_INT ? INT_MAX : t[row[j] - 1];
      better = r < rank[j] || (r == rank[j] && (ad < bestAbs[j] || (ad == bestAbs[j] && ti < bt)));
    }
    if (better) {
      row[j] = static_cast<int>(i + 1);
      rank[j] = r;
      dist[j] = d;
      bestAbs[j] = ad;
    }
  }
}

}  // namespace vantrel
