// The per-hit context columns: the coding part (tx_region) and the flank
// side of every per-hit row, from the row's transcript row, exon row and
// probe positions, in one pass after the engine has made the rows.
#include <Rcpp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "NameIndex.h"  // VANTREL_PREFETCH

namespace {

// tx_region level codes ("5'UTR" 1, "CDS" 2, "3'UTR" 3, "non-coding" 4,
// "5'UTR+CDS" 5, "CDS+3'UTR" 6, "5'UTR+CDS+3'UTR" 7) by the parts a probe
// touches: bit 0 the 5'UTR, bit 1 the CDS, bit 2 the 3'UTR. 5'UTR and 3'UTR
// without the CDS between them cannot be touched within one exon.
const int kRegionByBits[8] = {NA_INTEGER, 1, 2, 5, 3, NA_INTEGER, 6, 7};
const int kNonCoding = 4;
const int kUpstream = 1, kDownstream = 2;
// Factor codes of the location types "exon" and "extended".
const int kExon = 1, kExtended = 5;

SEXP Element(SEXP list, const char* name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (R_xlen_t i = 0; i < Rf_xlength(list); ++i)
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
  return R_NilValue;
}

// An integer (or, with `real`, double) element of length n, or nullptr when
// it is NULL and `optional`.
const void* Column(SEXP list, const char* name, R_xlen_t n, int type, bool optional) {
  SEXP x = Element(list, name);
  if (x == R_NilValue && optional) return nullptr;
  if (TYPEOF(x) != type || Rf_xlength(x) != n)
    throw Rcpp::exception(
        (std::string("internal error: hit context column ") + name + " has the wrong type or length")
            .c_str(),
        false);
  return type == REALSXP ? static_cast<const void*>(REAL(x)) : static_cast<const void*>(INTEGER(x));
}

const int* Ints(SEXP list, const char* name, R_xlen_t n, bool optional = false) {
  return static_cast<const int*>(Column(list, name, n, INTSXP, optional));
}

R_xlen_t LengthOf(SEXP list, const char* name) { return Rf_xlength(Element(list, name)); }

}  // namespace

// Arguments (lists of equal-length columns):
//   1 hits   tx, loctype (its factor codes), locnum, probe (integer, 1-based
//            rows; NA where the row has no hit), tx_pos (integer or NULL)
//   2 where  start, end (integer, one per probe, 1-based closed; NULL for
//            alignments), reach (integer(1), NA: unknown), alignment (logical(1)),
//            regionLevels, sideLevels (the factors' levels)
//   3 ref    txStart, plus (one per transcript row), cdsStart, cdsEnd (NULL:
//            no coding bounds), exonStart, exonLast (one per exon row,
//            1-based closed), laid (double, exon-only laid-out starts, or NULL),
//            typeCodes (integer per transcript row, or NULL), typeLevels
// Returns list(tx_region, flank_side, and with typeCodes tx_type): factors,
// NA where not given.
extern "C" SEXP Vantrel_hitContext(SEXP hits, SEXP where, SEXP ref) {
  BEGIN_RCPP
  const R_xlen_t n = LengthOf(hits, "tx");
  const R_xlen_t nTx = LengthOf(ref, "txStart");
  const R_xlen_t nEx = LengthOf(ref, "exonStart");
  const int* tx = Ints(hits, "tx", n);
  const int* type = Ints(hits, "loctype", n);
  const int* num = Ints(hits, "locnum", n);
  const int* probe = Ints(hits, "probe", n);
  const int* txPos = Ints(hits, "tx_pos", n, true);
  const bool alignment = Rf_asLogical(Element(where, "alignment")) == TRUE;
  const int reach = Rf_asInteger(Element(where, "reach"));
  const R_xlen_t nProbe = alignment ? 0 : LengthOf(where, "start");
  const int* pStart = alignment ? nullptr : Ints(where, "start", nProbe);
  const int* pEnd = alignment ? nullptr : Ints(where, "end", nProbe);
  const int* txStart = Ints(ref, "txStart", nTx);
  const int* plus = static_cast<const int*>(Column(ref, "plus", nTx, LGLSXP, false));
  const int* cdsStart = Ints(ref, "cdsStart", nTx, true);
  const int* cdsEnd = cdsStart ? Ints(ref, "cdsEnd", nTx) : nullptr;
  const int* exStart = Ints(ref, "exonStart", nEx);
  const int* exLast = Ints(ref, "exonLast", nEx);
  const double* laid = static_cast<const double*>(Column(ref, "laid", nEx, REALSXP, true));
  // The biotype as a factor: each transcript row's code, gathered per row.
  const int* typeCode = Ints(ref, "typeCodes", nTx, true);

  // Each exon's bounds side by side: an exon hit then costs one fetch from
  // memory, which is started a few rows ahead.
  std::vector<int> exon(static_cast<size_t>(2 * nEx));
  for (R_xlen_t e = 0; e < nEx; ++e) {
    exon[2 * e] = exStart[e];
    exon[2 * e + 1] = exLast[e];
  }
  Rcpp::IntegerVector region(Rcpp::no_init(n)), side(Rcpp::no_init(n)),
      txType(Rcpp::no_init(typeCode ? n : 0));
  int* regionOut = INTEGER(region);
  int* sideOut = INTEGER(side);
  int* typeOut = INTEGER(txType);
  for (R_xlen_t k = 0; k < n; ++k) {
    if ((k & 0xFFFFF) == 0) Rcpp::checkUserInterrupt();
    regionOut[k] = sideOut[k] = NA_INTEGER;
    if (k + 16 < n && type[k + 16] == kExon && num[k + 16] >= 1 && num[k + 16] <= nEx)
      VANTREL_PREFETCH(&exon[2 * static_cast<size_t>(num[k + 16] - 1)]);
    const int t = tx[k];
    if (t != NA_INTEGER && (t < 1 || t > nTx))
      Rcpp::stop("internal error: hit row %.0f names transcript row %d", k + 1.0, t);
    if (typeCode) typeOut[k] = t == NA_INTEGER ? NA_INTEGER : typeCode[t - 1];
    if (t == NA_INTEGER || (type[k] != kExon && type[k] != kExtended)) continue;
    // The probe's first and last base where the engine placed it.
    int64_t ps, pe;
    if (alignment) {
      if (!txPos || txPos[k] == NA_INTEGER) continue;
      ps = static_cast<int64_t>(txStart[t - 1]) + txPos[k] - 1;
      pe = reach == NA_INTEGER ? INT64_MIN : ps + reach;
    } else {
      const int p = probe[k];
      if (p < 1 || p > nProbe) Rcpp::stop("internal error: hit row %.0f names probe %d", k + 1.0, p);
      ps = pStart[p - 1];
      pe = pEnd[p - 1];
    }
    const bool onPlus = plus[t - 1] == TRUE;
    if (type[k] == kExtended) {
      // Alignment positions run 5' to 3' on every strand.
      const bool lower = ps < txStart[t - 1];
      sideOut[k] = (alignment ? lower : lower == onPlus) ? kUpstream : kDownstream;
      continue;
    }
    if (type[k] != kExon || !cdsStart || pe == INT64_MIN) continue;
    const int e = num[k];
    if (e < 1 || e > nEx) Rcpp::stop("internal error: hit row %.0f names exon row %d", k + 1.0, e);
    const int64_t es = exon[2 * static_cast<size_t>(e - 1)],
                  ee = exon[2 * static_cast<size_t>(e - 1) + 1];
    int64_t a, b;  // the probe's genomic bases in the exon
    if (laid) {
      // The exon laid out from txStart: the probe's bases there, moved back
      // to the exon's bases (from its high end when the list runs 5' to 3'
      // on the minus strand).
      const int64_t off = static_cast<int64_t>(laid[e - 1]);
      const int64_t lo = std::max(ps, off) - off, hi = std::min(pe, off + ee - es) - off;
      const bool flip = alignment && !onPlus;
      a = flip ? ee - hi : es + lo;
      b = flip ? ee - lo : es + hi;
    } else {
      a = std::max(ps, es);
      b = std::min(pe, ee);
    }
    if (a > b) continue;
    const int cs = cdsStart[t - 1], ce = cdsEnd[t - 1];
    if (cs == NA_INTEGER || ce == NA_INTEGER) {
      regionOut[k] = kNonCoding;
      continue;
    }
    const bool low = a < cs, mid = a <= ce && b >= cs, high = b > ce;
    const bool five = onPlus ? low : high, three = onPlus ? high : low;
    regionOut[k] = kRegionByBits[(five ? 1 : 0) | (mid ? 2 : 0) | (three ? 4 : 0)];
  }
  // Made factors here, so that R adds no copy to set their attributes.
  region.attr("levels") = Element(where, "regionLevels");
  region.attr("class") = "factor";
  side.attr("levels") = Element(where, "sideLevels");
  side.attr("class") = "factor";
  if (!typeCode)
    return Rcpp::List::create(Rcpp::Named("tx_region") = region, Rcpp::Named("flank_side") = side);
  txType.attr("levels") = Element(ref, "typeLevels");
  txType.attr("class") = "factor";
  return Rcpp::List::create(Rcpp::Named("tx_region") = region, Rcpp::Named("flank_side") = side,
                            Rcpp::Named("tx_type") = txType);
  END_RCPP
}
