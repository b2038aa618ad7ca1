// The tabix index of a finished BGZF result, written beside it.

#include <Rcpp.h>
#include <htslib/hts_log.h>
#include <htslib/tbx.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "FileArgs.h"
#include "FileStreams.h"

using vantrel::errnoText;
using vantrel::oneInt;
using vantrel::oneText;

int vantrel::writeTabix(const std::string& data, const std::string& out, const SinkIndex& how) {
  hts_set_log_level(HTS_LOG_OFF);
  tbx_conf_t conf;
  conf.preset = TBX_GENERIC | (how.zeroBased ? TBX_UCSC : 0);
  conf.sc = how.columns[0];
  conf.bc = how.columns[1];
  conf.ec = how.columns[2];
  conf.meta_char = '#';
  conf.line_skip = how.skip;
  return tbx_index_build3(data.c_str(), out.c_str(), 0, how.threads, &conf);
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
  hts_set_log_level(HTS_LOG_OFF);
  tbx_conf_t conf;
  conf.preset = TBX_GENERIC | (Rf_asLogical(zeroBased) == TRUE ? TBX_UCSC : 0);
  conf.sc = INTEGER(columns)[0];
  conf.bc = INTEGER(columns)[1];
  conf.ec = INTEGER(columns)[2];
  conf.meta_char = '#';
  conf.line_skip = oneInt(skip, "skip");
  const std::string final = p + ".tbi";
  const std::string temp = p + ".tbi.part-" + std::to_string(static_cast<long>(::getpid()));
  errno = 0;
  const int rc = tbx_index_build3(p.c_str(), temp.c_str(), 0, oneInt(threads, "threads"), &conf);
  if (rc != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    Rcpp::stop("`index`: cannot index " + p + (rc == -2 ? ": it is not BGZF" : ": " + errnoText(err)));
  }
  if (std::rename(temp.c_str(), final.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    Rcpp::stop("`index`: cannot put the index at " + final + ": " + errnoText(err));
  }
  return Rf_mkString(final.c_str());
  END_RCPP
}
