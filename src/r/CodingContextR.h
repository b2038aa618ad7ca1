// The coding context read from R: `where` and `ref` as Vantrel_hitContext
// takes them (CodingContextR.cpp), viewed as the core's tables on the R
// thread, and the factors the context's codes become.
#ifndef VANTREL_CODINGCONTEXTR_H
#define VANTREL_CODINGCONTEXTR_H

#include <Rcpp.h>

#include "CodingContext.h"

namespace vantrel {

// The context over the vectors of `where` and `ref`, which the caller keeps
// alive while it is used.
CodingContext codingContextFromR(SEXP where, SEXP ref);
// The tables it is made from, checked.
CodingTables codingTablesFromR(SEXP where, SEXP ref);

// The levels of the factors the context codes: tx_region and flank_side
// (from `where`), tx_type (from `ref`).
struct CodingLevels {
  SEXP region, side, type;
};
CodingLevels codingLevelsFromR(SEXP where, SEXP ref);

// Makes `codes` a factor with `levels` in place, so that R adds no copy to
// set its attributes.
void MakeFactor(Rcpp::IntegerVector& codes, SEXP levels);

}  // namespace vantrel

#endif  // VANTREL_CODINGCONTEXTR_H
