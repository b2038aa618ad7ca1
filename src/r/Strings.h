// R strings as the engine reads and makes them: views of CHARSXPs, columns
// by name, and result cells (decimal text is Digits.h's, R-free).
#ifndef VANTREL_STRINGS_H
#define VANTREL_STRINGS_H

#include <Rcpp.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Digits.h"
#include "Errors.h"

namespace vantrel {
// The bytes of a CHARSXP (NA reads as "NA"); valid while the string is held.
inline std::string_view textOf(SEXP c) {
  return std::string_view(CHAR(c), static_cast<size_t>(LENGTH(c)));
}

// Text of a CHARSXP as a std::string (NA comes out as "NA").
inline std::string charText(SEXP s) { return std::string(CHAR(s), LENGTH(s)); }

// The element of a list by name, as it is; R_NilValue when there is none.
inline SEXP columnOf(SEXP table, const char* name) {
  if (TYPEOF(table) != VECSXP) return R_NilValue;
  const SEXP names = Rf_getAttrib(table, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP) return R_NilValue;
  const R_xlen_t n = std::min(XLENGTH(names), XLENGTH(table));
  for (R_xlen_t k = 0; k < n; ++k)
    if (std::strcmp(CHAR(STRING_ELT(names, k)), name) == 0) return VECTOR_ELT(table, k);
  return R_NilValue;
}

// A text column: a character vector as it is; anything else gets the error
// Rcpp gives when asked for a string vector.
inline Rcpp::CharacterVector textColumn(SEXP x) {
  if (TYPEOF(x) != STRSXP) (void)Rcpp::as<std::vector<std::string> >(x);
  return Rcpp::CharacterVector(x);
}

// A result cell of these bytes, which the engine reads as UTF-8 (the R
// functions hand it every text in UTF-8); ASCII texts carry no mark.
inline SEXP mkCell(std::string_view s) {
  if (s.size() > static_cast<size_t>(INT_MAX))
    fail("result: a cell of %.0f bytes exceeds R's string limit", static_cast<double>(s.size()));
  return Rf_mkCharLenCE(s.data(), static_cast<int>(s.size()), CE_UTF8);
}

// An input string as a result cell: itself, unless it is marked latin1,
// whose bytes are then translated so that the cell reads the same.
inline SEXP inputCell(SEXP s) {
  if (Rf_getCharCE(s) != CE_LATIN1) return s;
  const void* vmax = vmaxget();
  const SEXP out = mkCell(Rf_translateCharUTF8(s));
  vmaxset(vmax);
  return out;
}

}  // namespace vantrel

#endif
