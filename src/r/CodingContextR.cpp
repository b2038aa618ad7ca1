// The coding context's R side: its tables read from the lists of
// Vantrel_hitContext, and the entry itself, whose pass is hitContext()
// (CodingContext.cpp).
#include "CodingContextR.h"

#include <cstring>
#include <string>

#include "InterruptsR.h"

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

CodingContext codingContextFromR(SEXP where, SEXP ref) { return CodingContext(codingTablesFromR(where, ref)); }

CodingTables codingTablesFromR(SEXP where, SEXP ref) {
  CodingTables in;
  in.transcripts = LengthOf(ref, "txStart");
  in.exons = LengthOf(ref, "exonStart");
  in.alignment = Rf_asLogical(Element(where, "alignment")) == TRUE;
  in.reach = Rf_asInteger(Element(where, "reach"));
  in.probes = in.alignment ? 0 : LengthOf(where, "start");
  in.probeStart = in.alignment ? nullptr : Ints(where, "start", in.probes);
  in.probeEnd = in.alignment ? nullptr : Ints(where, "end", in.probes);
  in.txStart = Ints(ref, "txStart", in.transcripts);
  in.plus = static_cast<const int*>(Column(ref, "plus", in.transcripts, LGLSXP, false));
  in.cdsStart = Ints(ref, "cdsStart", in.transcripts, true);
  in.cdsEnd = in.cdsStart ? Ints(ref, "cdsEnd", in.transcripts) : nullptr;
  in.exonStart = Ints(ref, "exonStart", in.exons);
  in.exonLast = Ints(ref, "exonLast", in.exons);
  in.laid = static_cast<const double*>(Column(ref, "laid", in.exons, REALSXP, true));
  in.typeCodes = Ints(ref, "typeCodes", in.transcripts, true);
  return in;
}

CodingLevels codingLevelsFromR(SEXP where, SEXP ref) {
  return CodingLevels{Element(where, "regionLevels"), Element(where, "sideLevels"),
                      Element(ref, "typeLevels")};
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
  const vantrel::CodingContext context = vantrel::codingContextFromR(where, ref);
  const vantrel::CodingLevels levels = vantrel::codingLevelsFromR(where, ref);
  const R_xlen_t n = LengthOf(hits, "tx");
  const int* tx = Ints(hits, "tx", n);
  const int* type = Ints(hits, "loctype", n);
  const int* num = Ints(hits, "locnum", n);
  const int* probe = Ints(hits, "probe", n);
  const int* txPos = Ints(hits, "tx_pos", n, true);
  const int* typeCode = context.TypeCodes();

  Rcpp::IntegerVector region(Rcpp::no_init(n)), side(Rcpp::no_init(n)),
      txType(Rcpp::no_init(typeCode ? n : 0));
  vantrel::RInterrupts interrupts;
  vantrel::hitContext(context, n, tx, type, num, probe, txPos, INTEGER(region), INTEGER(side),
                      INTEGER(txType), interrupts);
  vantrel::MakeFactor(region, levels.region);
  vantrel::MakeFactor(side, levels.side);
  if (!typeCode)
    return Rcpp::List::create(Rcpp::Named("tx_region") = region, Rcpp::Named("flank_side") = side);
  vantrel::MakeFactor(txType, levels.type);
  return Rcpp::List::create(Rcpp::Named("tx_region") = region, Rcpp::Named("flank_side") = side,
                            Rcpp::Named("tx_type") = txType);
  END_RCPP
}
