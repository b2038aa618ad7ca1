// The IDs of a file read in chunks: which IDs each chunk repeats, over the
// whole file.

#include <Rcpp.h>

#include <string>
#include <unordered_set>
#include <vector>

// The IDs of a file, seen over several calls: each call gives the IDs that
// it repeats for the first time (an ID seen before, in this call or an
// earlier one, and not yet given).
struct IdTable {
  std::unordered_set<std::string> seen, repeated;
};

SEXP nativeIdsSeenOpen() {
  BEGIN_RCPP
  auto* table = new IdTable();
  SEXP xp = PROTECT(R_MakeExternalPtr(table, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(xp, [](SEXP x) {
    delete static_cast<IdTable*>(R_ExternalPtrAddr(x));
    R_ClearExternalPtr(x);
  }, TRUE);
  UNPROTECT(1);
  return xp;
  END_RCPP
}

SEXP nativeIdsSeenAdd(SEXP xp, SEXP ids) {
  BEGIN_RCPP
  if (TYPEOF(xp) != EXTPTRSXP || !R_ExternalPtrAddr(xp)) Rcpp::stop("the ID table is closed");
  if (TYPEOF(ids) != STRSXP) Rcpp::stop("ids: must be text");
  auto* table = static_cast<IdTable*>(R_ExternalPtrAddr(xp));
  std::vector<R_xlen_t> again;
  for (R_xlen_t i = 0; i < XLENGTH(ids); ++i) {
    if ((i & 0xFFFF) == 0xFFFF) Rcpp::checkUserInterrupt();
    SEXP s = STRING_ELT(ids, i);
    std::string id(CHAR(s), static_cast<size_t>(LENGTH(s)));
    if (!table->seen.insert(id).second && table->repeated.insert(id).second) again.push_back(i);
  }
  SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(again.size())));
  for (size_t k = 0; k < again.size(); ++k) SET_STRING_ELT(out, k, STRING_ELT(ids, again[k]));
  UNPROTECT(1);
  return out;
  END_RCPP
}
