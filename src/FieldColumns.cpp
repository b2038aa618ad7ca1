// Tab-separated lines cut into columns in one pass, for the probe file
// readers: text fields become strings in their line's encoding, the
// position columns become numbers without a string per field.
#include <Rcpp.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A field of nothing but an optional sign and 1 to 15 digits, as a double;
// false for anything else (the caller then reads the column as R would).
bool plainWhole(const char* p, size_t n, double& out) {
  size_t i = 0;
  bool negative = false;
  if (n > 0 && (p[0] == '+' || p[0] == '-')) {
    negative = p[0] == '-';
    i = 1;
  }
  if (i == n || n - i > 15) return false;
  int64_t v = 0;
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = static_cast<double>(negative ? -v : v);
  return true;
}

}  // namespace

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
    // As strsplit() cuts: a final tab ends the last field instead of
    // opening an empty one, and an empty line has no field.
    int k = len > 0 ? 1 : 0;
    for (size_t j = 0; j < len; ++j) k += p[j] == '\t';
    if (len > 0 && p[len - 1] == '\t') --k;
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
        if (present && !plainWhole(p + from, to - from, v)) plain = false;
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
