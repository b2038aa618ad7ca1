// Small checks of the file functions' arguments and the text of an errno,
// shared by the file sources, sinks and the tabix index.

#ifndef VANTREL_FILE_ARGS_H
#define VANTREL_FILE_ARGS_H

#include <Rcpp.h>

#include <cstring>
#include <string>

#include "ErrnoText.h"

namespace vantrel {

inline std::string oneText(SEXP x, const char* arg) {
  if (TYPEOF(x) != STRSXP || XLENGTH(x) != 1 || STRING_ELT(x, 0) == NA_STRING) {
    Rcpp::stop("%s: must be one text", arg);
  }
  return CHAR(STRING_ELT(x, 0));
}

inline int oneInt(SEXP x, const char* arg) {
  if ((TYPEOF(x) != INTSXP && TYPEOF(x) != REALSXP) || XLENGTH(x) != 1) {
    Rcpp::stop("%s: must be one number", arg);
  }
  return Rf_asInteger(x);
}

}  // namespace vantrel

#endif
