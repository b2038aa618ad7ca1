// The per-hit context columns: the coding part (tx_region) and the flank
// side of every per-hit row, from the row's transcript row, exon row and
// probe positions, in one pass after the engine has made the rows.
#include "CodingContext.h"

#include <cstring>
#include <string>

namespace {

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

namespace vantrel {

constexpr int CodingContext::kRegionByBits[8];

CodingContext::CodingContext(SEXP where, SEXP ref) {
  nTx_ = LengthOf(ref, "txStart");
  nEx_ = LengthOf(ref, "exonStart");
  alignment_ = Rf_asLogical(Element(where, "alignment")) == TRUE;
  reach_ = Rf_asInteger(Element(where, "reach"));
  nProbe_ = alignment_ ? 0 : LengthOf(where, "start");
  pStart_ = alignment_ ? nullptr : Ints(where, "start", nProbe_);
  pEnd_ = alignment_ ? nullptr : Ints(where, "end", nProbe_);
  const int* txStart = Ints(ref, "txStart", nTx_);
  const int* plus = static_cast<const int*>(Column(ref, "plus", nTx_, LGLSXP, false));
  const int* cdsStart = Ints(ref, "cdsStart", nTx_, true);
  const int* cdsEnd = cdsStart ? Ints(ref, "cdsEnd", nTx_) : nullptr;
  hasCds_ = cdsStart != nullptr;
  tx_.resize(static_cast<size_t>(nTx_));
  for (R_xlen_t t = 0; t < nTx_; ++t)
    tx_[t] = Transcript{txStart[t], cdsStart ? cdsStart[t] : NA_INTEGER,
                        cdsEnd ? cdsEnd[t] : NA_INTEGER, plus[t] == TRUE};
  const int* exStart = Ints(ref, "exonStart", nEx_);
  const int* exLast = Ints(ref, "exonLast", nEx_);
  laid_ = static_cast<const double*>(Column(ref, "laid", nEx_, REALSXP, true));
  typeCode_ = Ints(ref, "typeCodes", nTx_, true);
  regionLevels_ = Element(where, "regionLevels");
  sideLevels_ = Element(where, "sideLevels");
  typeLevels_ = Element(ref, "typeLevels");
  exon_.resize(static_cast<size_t>(2 * nEx_));
  for (R_xlen_t e = 0; e < nEx_; ++e) {
    exon_[2 * e] = exStart[e];
    exon_[2 * e + 1] = exLast[e];
  }
}

void MakeFactor(Rcpp::IntegerVector& codes, SEXP levels) {
  codes.attr("levels") = levels;
  codes.attr("class") = "factor";
}

}  // namespace vantrel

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
SEXP nativeHitContext(SEXP hits, SEXP where, SEXP ref) {
  BEGIN_RCPP
  const vantrel::CodingContext context(where, ref);
  const R_xlen_t n = LengthOf(hits, "tx");
  const int* tx = Ints(hits, "tx", n);
  const int* type = Ints(hits, "loctype", n);
  const int* num = Ints(hits, "locnum", n);
  const int* probe = Ints(hits, "probe", n);
  const int* txPos = Ints(hits, "tx_pos", n, true);
  const int* typeCode = context.TypeCodes();

  Rcpp::IntegerVector region(Rcpp::no_init(n)), side(Rcpp::no_init(n)),
      txType(Rcpp::no_init(typeCode ? n : 0));
  int* regionOut = INTEGER(region);
  int* sideOut = INTEGER(side);
  int* typeOut = INTEGER(txType);
  for (R_xlen_t k = 0; k < n; ++k) {
    if ((k & 0xFFFFF) == 0) Rcpp::checkUserInterrupt();
    if (k + 16 < n) context.Prefetch(tx[k + 16], type[k + 16], num[k + 16]);
    const int t = tx[k];
    context.Of(k, t, type[k], num[k], probe[k], txPos ? txPos[k] : NA_INTEGER, regionOut[k],
               sideOut[k]);
    if (typeCode) typeOut[k] = t == NA_INTEGER ? NA_INTEGER : typeCode[t - 1];
  }
  vantrel::MakeFactor(region, context.RegionLevels());
  vantrel::MakeFactor(side, context.SideLevels());
  if (!typeCode)
    return Rcpp::List::create(Rcpp::Named("tx_region") = region, Rcpp::Named("flank_side") = side);
  vantrel::MakeFactor(txType, context.TypeLevels());
  return Rcpp::List::create(Rcpp::Named("tx_region") = region, Rcpp::Named("flank_side") = side,
                            Rcpp::Named("tx_type") = txType);
  END_RCPP
}
