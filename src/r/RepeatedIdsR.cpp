// The R side of RepeatedIds.h: a table of IDs held by an external pointer,
// given the IDs of one chunk at a time.

#include <Rcpp.h>

#include <string>
#include <vector>

#include "RepeatedIds.h"

using vantrel::RepeatedIds;

SEXP nativeIdsSeenOpen() {
  BEGIN_RCPP
  auto* table = new RepeatedIds();
  SEXP xp = PROTECT(R_MakeExternalPtr(table, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(xp, [](SEXP x) {
    delete static_cast<RepeatedIds*>(R_ExternalPtrAddr(x));
    R_ClearExternalPtr(x);
  }, TRUE);
  UNPROTECT(1);
  return xp;
  END_RCPP
}

// The IDs of `ids` that repeat for the first time (an ID seen before, in
// this call or an earlier one, and not yet given), in their order.
SEXP nativeIdsSeenAdd(SEXP xp, SEXP ids) {
  BEGIN_RCPP
  if (TYPEOF(xp) != EXTPTRSXP || !R_ExternalPtrAddr(xp)) Rcpp::stop("the ID table is closed");
  if (TYPEOF(ids) != STRSXP) Rcpp::stop("ids: must be text");
  auto* table = static_cast<RepeatedIds*>(R_ExternalPtrAddr(xp));
  std::vector<R_xlen_t> again;
  std::string id;
  for (R_xlen_t i = 0; i < XLENGTH(ids); ++i) {
    if ((i & 0xFFFF) == 0xFFFF) Rcpp::checkUserInterrupt();
    SEXP s = STRING_ELT(ids, i);
    id.assign(CHAR(s), static_cast<size_t>(LENGTH(s)));
    if (table->FirstRepeat(id)) again.push_back(i);
  }
  SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(again.size())));
  for (size_t k = 0; k < again.size(); ++k) SET_STRING_ELT(out, k, STRING_ELT(ids, again[k]));
  UNPROTECT(1);
  return out;
  END_RCPP
}
