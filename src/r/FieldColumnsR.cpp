// Tab-separated lines cut into columns in one pass, for the probe file
// readers: text fields become strings in their line's encoding, the
// position columns become numbers without a string per field. The cutting
// rules are FieldColumns.h's.
#include <Rcpp.h>

#include <vector>

#include "FieldColumns.h"

// lines: the lines (no NA; each at most 2^31 bytes, as R strings are); numeric: 1-based columns to read as whole
// numbers. Returns list(fields = fields per line, columns = one per field
// of the widest line, NA where a line is shorter, plain = FALSE when some
// numeric field was not a plain whole number).
SEXP nativeCutColumns(SEXP lines, SEXP numeric) {
  BEGIN_RCPP
  if (TYPEOF(lines) != STRSXP) Rcpp::stop("lines: must be a character vector");
  if (TYPEOF(numeric) != INTSXP) Rcpp::stop("numeric: must be an integer vector");
  const R_xlen_t n = XLENGTH(lines);
  Rcpp::IntegerVector fields(n);
  int* const count = INTEGER(fields);
  int width = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    if ((i & 0xFFFF) == 0) Rcpp::checkUserInterrupt();
    const SEXP s = STRING_ELT(lines, i);
    if (s == NA_STRING) Rcpp::stop("lines: line %.0f is NA", i + 1.0);
    const char* p = CHAR(s);
    const size_t len = static_cast<size_t>(LENGTH(s));
    const int k = vantrel::fieldCount(p, len);
    count[i] = k;
    if (k > width) width = k;
  }
  std::vector<char> isNumeric(static_cast<size_t>(width), 0);
  for (R_xlen_t j = 0; j < XLENGTH(numeric); ++j) {
    const int c = INTEGER(numeric)[j];
    if (c >= 1 && c <= width) isNumeric[static_cast<size_t>(c - 1)] = 1;
  }
  Rcpp::List columns(width);
  std::vector<SEXP> text(static_cast<size_t>(width), R_NilValue);
  std::vector<double*> number(static_cast<size_t>(width), nullptr);
  for (int c = 0; c < width; ++c) {
    if (isNumeric[static_cast<size_t>(c)]) {
      columns[c] = Rf_allocVector(REALSXP, n);
      number[static_cast<size_t>(c)] = REAL(columns[c]);
    } else {
      columns[c] = Rf_allocVector(STRSXP, n);
      text[static_cast<size_t>(c)] = columns[c];
    }
  }
  bool plain = true;
  for (R_xlen_t i = 0; i < n; ++i) {
    if ((i & 0xFFFF) == 0) Rcpp::checkUserInterrupt();
    const SEXP s = STRING_ELT(lines, i);
    const cetype_t ce = Rf_getCharCE(s);
    const char* p = CHAR(s);
    const size_t len = static_cast<size_t>(LENGTH(s));
    size_t from = 0;
    for (int c = 0; c < width; ++c) {
      const bool present = c < count[i];
      size_t to = from;
      if (present) {
        while (to < len && p[to] != '\t') ++to;
      }
      if (number[static_cast<size_t>(c)] != nullptr) {
        double v = NA_REAL;
        if (present && !vantrel::plainWhole(p + from, to - from, v)) plain = false;
        number[static_cast<size_t>(c)][i] = present ? v : NA_REAL;
      } else {
        SET_STRING_ELT(text[static_cast<size_t>(c)], i,
                       present ? Rf_mkCharLenCE(p + from, static_cast<int>(to - from), ce)
                               : NA_STRING);
      }
      from = to + 1;
    }
  }
  Rcpp::List out = Rcpp::List::create(Rcpp::Named("fields") = fields,
                                      Rcpp::Named("columns") = columns,
                                      Rcpp::Named("plain") = plain);
  return out;
  END_RCPP
}
