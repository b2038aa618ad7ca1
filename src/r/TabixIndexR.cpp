// The R side of the tabix index (TabixIndex.h): the .Call entry, and the
// index of a finished BGZF sink.
#include <Rcpp.h>

#include <stdexcept>
#include <string>

#include "FileArgs.h"
#include "FileStreams.h"
#include "TabixIndex.h"

using vantrel::oneInt;
using vantrel::oneText;

int vantrel::writeTabix(const std::string& data, const std::string& out, const SinkIndex& how) {
  TabixLayout layout;
  for (int k = 0; k < 3; ++k) layout.columns[k] = how.columns[k];
  layout.zeroBased = how.zeroBased;
  layout.skip = how.skip;
  layout.threads = how.threads;
  return buildTabix(data, out, layout);
}

// Writes the tabix index of the BGZF file `path` beside it, as path.tbi
// (written under a temporary name and renamed when complete): the
// sequence, start and end columns (1-based column numbers), starts 0-based
// when `zeroBased`, the first `skip` lines and "#" lines passed over.
SEXP nativeTabixIndex(SEXP path, SEXP columns, SEXP zeroBased, SEXP skip,
                                   SEXP threads) {
  BEGIN_RCPP
  const std::string p = oneText(path, "path");
  if (TYPEOF(columns) != INTSXP || XLENGTH(columns) != 3) {
    Rcpp::stop("columns: must be three column numbers");
  }
  vantrel::TabixLayout how;
  how.zeroBased = Rf_asLogical(zeroBased) == TRUE;
  for (int k = 0; k < 3; ++k) how.columns[k] = INTEGER(columns)[k];
  how.skip = oneInt(skip, "skip");
  how.threads = oneInt(threads, "threads");
  std::string final;
  try {
    final = vantrel::indexBeside(p, how);
  } catch (const std::runtime_error& e) {
    Rcpp::stop(std::string(e.what()));
  }
  return Rf_mkString(final.c_str());
  END_RCPP
}
