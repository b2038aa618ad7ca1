// The best hit row of each probe: the hit of the best class rank, then the
// one whose transcript's TSS lies nearest the probe, then the transcript
// first in the annotation. One pass over the per-hit rows, which hold each
// probe's hits together (probes in order).
#include <Rcpp.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

int codeAt(SEXP v, R_xlen_t i) {
  return v == R_NilValue ? NA_INTEGER : INTEGER(v)[i];
}

// A rank from a 1-based code into `table` (NA code: the table's last slot).
int rankOf(SEXP table, int code) {
  const R_xlen_t n = XLENGTH(table);
  if (code == NA_INTEGER || code < 1 || code > n - 1) return INTEGER(table)[n - 1];
  return INTEGER(table)[code - 1];
}

}  // namespace

// probe, tx, loctype, region, side, strand: per-hit integer codes (1-based,
// NA allowed; region and side may be NULL); txStart, txEnd: the hits'
// transcript bounds; lo, hi: the bases measured from, per probe (perProbe
// TRUE, indexed by probe) or per hit; strandPlus: per strand level, TRUE
// for "+". typeRank: per location type, the class rank (0: by the exon
// part, -1: by the promoter bin, -2: by the flank side, NA: none);
// regionRank, sideRank: per level and one more for NA; binEdges and
// binRank: the promoter bins. Returns list(row, distance, rank, tss) over
// probes 1..nProbes: the chosen row (1-based, NA for none), its distance,
// its rank, and every hit's distance.
extern "C" SEXP Vantrel_bestHits(SEXP probe, SEXP tx, SEXP loctype, SEXP region, SEXP side,
                                 SEXP strand, SEXP strandPlus, SEXP txStart, SEXP txEnd,
                                 SEXP lo, SEXP hi, SEXP perProbe, SEXP typeRank,
                                 SEXP regionRank, SEXP sideRank, SEXP binEdges, SEXP binRank,
                                 SEXP nProbes) {
  const R_xlen_t n = XLENGTH(probe);
  const int np = Rf_asInteger(nProbes);
  const bool byProbe = Rf_asLogical(perProbe) == TRUE;
  const R_xlen_t nPos = XLENGTH(lo);
  if (XLENGTH(tx) != n || XLENGTH(loctype) != n || XLENGTH(strand) != n ||
      XLENGTH(txStart) != n || XLENGTH(txEnd) != n || XLENGTH(hi) != nPos ||
      (!byProbe && nPos != n) || (region != R_NilValue && XLENGTH(region) != n) ||
      (side != R_NilValue && XLENGTH(side) != n) || np < 0)
    Rf_error("best hits: columns of unequal length");
  const int* pr = INTEGER(probe);
  const int* t = INTEGER(tx);
  const int* lt = INTEGER(loctype);
  const int* st = INTEGER(strand);
  const int* ts = INTEGER(txStart);
  const int* te = INTEGER(txEnd);
  const int* plo = INTEGER(lo);
  const int* phi = INTEGER(hi);
  const int* splus = LOGICAL(strandPlus);
  const R_xlen_t nStrand = XLENGTH(strandPlus);
  const R_xlen_t nTypes = XLENGTH(typeRank);
  const int* edges = INTEGER(binEdges);
  const R_xlen_t nEdges = XLENGTH(binEdges);
  const int* binR = INTEGER(binRank);  // nEdges + 1 entries: the last past every edge

  SEXP outRow = PROTECT(Rf_allocVector(INTSXP, np));
  SEXP outD = PROTECT(Rf_allocVector(INTSXP, np));
  SEXP outRank = PROTECT(Rf_allocVector(INTSXP, np));
  SEXP outTss = PROTECT(Rf_allocVector(INTSXP, n));
  int* row = INTEGER(outRow);
  int* dist = INTEGER(outD);
  int* rank = INTEGER(outRank);
  int* tss = INTEGER(outTss);
  for (int i = 0; i < np; ++i) row[i] = dist[i] = rank[i] = NA_INTEGER;
  // The best so far of the current probe: rank, |distance| (NA: largest),
  // transcript row.
  std::vector<int64_t> bestAbs(static_cast<size_t>(np), 0);
  for (R_xlen_t i = 0; i < n; ++i) {
    if ((i & 0xFFFFF) == 0) Rcpp::checkUserInterrupt();
    const int p = pr[i];
    if (p == NA_INTEGER || p < 1 || p > np) Rf_error("best hits: row %.0f has no probe", i + 1.0);
    // The hit's distance from its transcript's TSS.
    int d = NA_INTEGER;
    const R_xlen_t at = byProbe ? p - 1 : i;
    if (at >= nPos) Rf_error("best hits: probe %d has no position", p);
    const int s = plo[at], e = phi[at];
    const int sc = st[i];
    const bool plus = sc != NA_INTEGER && sc >= 1 && sc <= nStrand && splus[sc - 1] == TRUE;
    if (s != NA_INTEGER && e != NA_INTEGER && ts[i] != NA_INTEGER && te[i] != NA_INTEGER) {
      const int64_t site = plus ? ts[i] : te[i];
      const int64_t a = std::min<int64_t>(s, e), b = std::max<int64_t>(s, e);
      int64_t gap = 0;
      if (site < a) gap = a - site;
      else if (site > b) gap = site - b;
      const int64_t v = ((a > site) == plus) ? gap : -gap;
      if (v > INT_MIN && v <= INT_MAX) d = static_cast<int>(v);
    }
    tss[i] = d;
    // The hit's class rank.
    const int type = lt[i];
    if (type == NA_INTEGER || type < 1 || type > nTypes) continue;
    int r = INTEGER(typeRank)[type - 1];
    if (r == 0) {
      r = rankOf(regionRank, codeAt(region, i));
    } else if (r == -1) {
      R_xlen_t k = 0;
      if (d == NA_INTEGER) {
        k = nEdges;
      } else {
        const int64_t ad = std::llabs(static_cast<long long>(d));
        while (k < nEdges && ad > edges[k]) ++k;
      }
      r = binR[k];
    } else if (r == -2) {
      r = rankOf(sideRank, codeAt(side, i));
    }
    if (r == NA_INTEGER) continue;
    const int64_t ad = d == NA_INTEGER ? std::numeric_limits<int64_t>::max()
                                       : std::llabs(static_cast<long long>(d));
    const int j = p - 1;
    const int ti = t[i] == NA_INTEGER ? INT_MAX : t[i];
    bool better = row[j] == NA_INTEGER;
    if (!better) {
      const int bt = t[row[j] - 1] == NA_INTEGER ? INT_MAX : t[row[j] - 1];
      better = r < rank[j] || (r == rank[j] && (ad < bestAbs[j] || (ad == bestAbs[j] && ti < bt)));
    }
    if (better) {
      row[j] = static_cast<int>(i + 1);
      rank[j] = r;
      dist[j] = d;
      bestAbs[j] = ad;
    }
  }
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
  SET_VECTOR_ELT(out, 0, outRow);
  SET_VECTOR_ELT(out, 1, outD);
  SET_VECTOR_ELT(out, 2, outRank);
  SET_VECTOR_ELT(out, 3, outTss);
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 4));
  SET_STRING_ELT(names, 0, Rf_mkChar("row"));
  SET_STRING_ELT(names, 1, Rf_mkChar("distance"));
  SET_STRING_ELT(names, 2, Rf_mkChar("rank"));
  SET_STRING_ELT(names, 3, Rf_mkChar("tss"));
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(6);
  return out;
}
