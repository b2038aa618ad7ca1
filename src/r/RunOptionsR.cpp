// Reading the options list of a run into RunOptions: the one place that
// knows the options' names.
#include "RunOptionsR.h"

#include <Rcpp.h>

#include <cmath>
#include <cstring>

#include "Errors.h"
#include "Strings.h"

namespace {

bool flagOf(SEXP x, const char* name) {
  if (TYPEOF(x) != LGLSXP || XLENGTH(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL)
    fail("options: %s must be TRUE or FALSE", name);
  return LOGICAL(x)[0] == TRUE;
}

// One number, NA when `x` is not a single integer or double.
double numberOf(SEXP x) {
  return (TYPEOF(x) == INTSXP || TYPEOF(x) == REALSXP) && XLENGTH(x) == 1 ? Rf_asReal(x)
                                                                          : NA_REAL;
}

bool wholeIn(double x, double lo, double hi) {
  return std::isfinite(x) && x == std::floor(x) && x >= lo && x <= hi;
}

// `want` whole numbers from -1 to 1e6 into v[0 .. want).
void fieldsOf(SEXP value, const char* name, R_xlen_t want, int* v) {
  if ((TYPEOF(value) != INTSXP && TYPEOF(value) != REALSXP) || XLENGTH(value) != want)
    fail("options: %s must be %d numbers", name, static_cast<int>(want));
  for (R_xlen_t j = 0; j < want; ++j) {
    const double x = TYPEOF(value) == INTSXP
                         ? (INTEGER(value)[j] == NA_INTEGER ? NA_REAL : INTEGER(value)[j])
                         : REAL(value)[j];
    if (!wholeIn(x, -1, 1e6)) fail("options: %s must be whole numbers from -1 to 1e6", name);
    v[j] = static_cast<int>(x);
  }
}

}  // namespace

RunOptions parseRunOptions(SEXP options) {
  RunOptions o;
  Rcpp::List opts(options);
  if (opts.size() < 1) fail("options: the list is empty");
  Rcpp::NumericVector values(opts[0]);
  if (values.size() < 2)
    fail("options: the first element must hold two numbers (mappingStyle, verbose); it holds %d",
         static_cast<int>(values.size()));
  const double style = values[0];
  // Truncation toward zero; anything that is no int selects no style.
  if (std::isfinite(style) && style > -2147483649.0 && style < 2147483648.0)
    o.mappingStyle = static_cast<int>(style);
  else
    o.mappingStyle = INT_MIN;
  o.verbose = values[1] == 1.0;

  // The named elements after the first; elements without a name are not
  // read, and a name that is none of these is an error naming it.
  const SEXP names = Rf_getAttrib(opts, R_NamesSymbol);
  const bool named = TYPEOF(names) == STRSXP && XLENGTH(names) == opts.size();
  std::string unknown;
  for (R_xlen_t k = 1; named && k < opts.size(); ++k) {
    const SEXP nameCell = STRING_ELT(names, k);
    if (nameCell == NA_STRING || LENGTH(nameCell) == 0) continue;
    const char* name = CHAR(nameCell);
    const SEXP value = opts[k];
    auto is = [name](const char* known) { return std::strcmp(name, known) == 0; };
    if (is("lazyCells")) {
      o.lazyCells = flagOf(value, name);
    } else if (is("records")) {
      o.records = flagOf(value, name);
    } else if (is("hits")) {
      o.hitRows = flagOf(value, name);
    } else if (is("hitCodes")) {
      o.hitCodes = flagOf(value, name);
    } else if (is("report")) {
      o.reportAsData = flagOf(value, name);
    } else if (is("clampWindows")) {
      o.clampWindows = flagOf(value, name);
    } else if (is("overlap")) {
      o.overlapRule = flagOf(value, name);
    } else if (is("nearest")) {
      o.nearest = flagOf(value, name);
    } else if (is("strictPositions")) {
      o.strictPositions = flagOf(value, name);
    } else if (is("commentPrefix")) {
      if (TYPEOF(value) != STRSXP || XLENGTH(value) != 1 || STRING_ELT(value, 0) == NA_STRING)
        fail("options: commentPrefix must be one text");
      o.commentPrefix = vantrel::charText(STRING_ELT(value, 0));
    } else if (is("reference")) {
      if (TYPEOF(value) != STRSXP || XLENGTH(value) != 1 || STRING_ELT(value, 0) == NA_STRING)
        fail("options: reference must be one text");
      o.reference = vantrel::charText(STRING_ELT(value, 0));
    } else if (is("checkFormat")) {
      if (TYPEOF(value) != STRSXP || XLENGTH(value) != 1 || STRING_ELT(value, 0) == NA_STRING ||
          LENGTH(STRING_ELT(value, 0)) == 0)
        fail("options: checkFormat must be one non-empty text");
      o.checkFormat = vantrel::charText(STRING_ELT(value, 0));
    } else if (is("checkLayout")) {
      o.checkLayout = flagOf(value, name);
    } else if (is("samFlagField")) {
      const double x = numberOf(value);
      if (!wholeIn(x, -1, 1e6)) fail("options: samFlagField must be a field number from 0, or -1");
      o.samFlagField = static_cast<int>(x);
    } else if (is("cigarField")) {
      const double x = numberOf(value);
      if (!wholeIn(x, -1, 1e6)) fail("options: cigarField must be a field number from 0, or -1");
      o.cigarField = static_cast<int>(x);
    } else if (is("strand")) {
      int v[3] = {0, -1, -1};
      fieldsOf(value, name, 3, v);
      if (v[0] < RunOptions::STRAND_NONE || v[0] > RunOptions::STRAND_ORDER ||
          (v[0] != RunOptions::STRAND_NONE && v[1] < 0) ||
          (v[0] == RunOptions::STRAND_ORDER && v[2] < 0))
        fail("options: strand names no mode and field");
      o.strandMode = v[0];
      o.strandField = v[1];
      o.strandField2 = v[2];
    } else if (is("mismatches")) {
      int v[2] = {0, -1};
      fieldsOf(value, name, 2, v);
      if (v[0] < RunOptions::MISMATCH_NONE || v[0] > RunOptions::MISMATCH_TAG ||
          (v[0] != RunOptions::MISMATCH_NONE && v[1] < 0))
        fail("options: mismatches names no mode and field");
      o.mismatchMode = v[0];
      o.mismatchField = v[1];
    } else if (is("probeLength")) {
      const double x = numberOf(value);
      if (!wholeIn(x, -1, 1e8))
        fail("options: probeLength must be one whole number, -1 for the sequence's own");
      o.probeLength = static_cast<int>(x);
    } else if (is("threads")) {
      const double x = numberOf(value);
      if (!wholeIn(x, 1, 1024)) fail("options: threads must be a whole number from 1 to 1024");
      o.threads = static_cast<int>(x);
    } else if (is("threadBlock")) {
      const double x = numberOf(value);
      if (!wholeIn(x, 1, 1e9))
        fail("options: threadBlock must be a whole number of bytes from 1 to 1e9");
      o.threadBlock = static_cast<size_t>(x);
    } else if (is("endShift")) {
      const double x = numberOf(value);
      if (!wholeIn(x, -1e9, 1e9)) fail("options: endShift must be one whole number");
      o.endShift = static_cast<int>(x);
    } else {
      if (!unknown.empty()) unknown += ", ";
      unknown += "\"" + vantrel::charText(nameCell) + "\"";
    }
  }
  if (!unknown.empty()) fail("options: unknown option names: %s", unknown.c_str());
  if (o.hitRows && o.records) fail("options: hits and records cannot be combined");
  // Mapping records write each row's cells as they are reduced: the result
  // is made in full, whatever lazyCells asks.
  if (o.records) o.lazyCells = false;
  return o;
}
