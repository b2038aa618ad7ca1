// Shifting the decimal values of result cells by a constant, for the R
// layer's coordinate conversion. A cell holds one value or several joined by
// a separator text; NA stays NA, a piece that is not a whole number is kept
// as it is. Equal cells share one R string, so each distinct cell is
// converted once.
#include <Rcpp.h>

#include <climits>
#include <cstring>
#include <stdexcept>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace {

// Appends piece [p, q) shifted by delta when it is a plain decimal integer
// (optional minus sign, digits) whose result fits in an int; else as is.
void appendShifted(std::string& out, const char* p, const char* q, int delta) {
  const char* d = p;
  bool negative = false;
  if (d < q && *d == '-') {
    negative = true;
    ++d;
  }
  int64_t v = 0;
  bool ok = d < q && q - d <= 10;
  for (const char* c = d; ok && c < q; ++c) {
    if (*c < '0' || *c > '9') ok = false;
    else v = v * 10 + (*c - '0');
  }
  if (ok) {
    v = (negative ? -v : v) + delta;
    ok = v >= INT_MIN && v <= INT_MAX;
  }
  if (ok) out.append(std::to_string(v));
  else out.append(p, q - p);
}

}  // namespace

SEXP shiftCells(SEXP cells, SEXP separator, SEXP delta) {
  if (TYPEOF(cells) != STRSXP) throw std::invalid_argument("cells: a character vector is needed");
  if (TYPEOF(separator) != STRSXP || XLENGTH(separator) != 1 || STRING_ELT(separator, 0) == NA_STRING)
    throw std::invalid_argument("separator: one text is needed");
  const int shift = Rcpp::as<int>(delta);
  const SEXP sepChar = STRING_ELT(separator, 0);
  const std::string sep(CHAR(sepChar), LENGTH(sepChar));

  const R_xlen_t n = XLENGTH(cells);
  Rcpp::CharacterVector out(n);
  std::unordered_map<SEXP, SEXP> done;
  std::string buf;
  for (R_xlen_t i = 0; i < n; ++i) {
    if ((i & 0xFFFF) == 0) Rcpp::checkUserInterrupt();
    const SEXP cell = STRING_ELT(cells, i);
    if (cell == NA_STRING) {
      SET_STRING_ELT(out, i, NA_STRING);
      continue;
    }
    const auto hit = done.find(cell);
    if (hit != done.end()) {
      SET_STRING_ELT(out, i, hit->second);
      continue;
    }
    const char* s = CHAR(cell);
    const char* end = s + LENGTH(cell);
    buf.clear();
    const char* piece = s;
    if (!sep.empty()) {
      for (const char* c = s; c + sep.size() <= end;) {
        if (std::memcmp(c, sep.data(), sep.size()) == 0) {
          appendShifted(buf, piece, c, shift);
          buf.append(sep);
          c += sep.size();
          piece = c;
        } else {
          ++c;
        }
      }
    }
    appendShifted(buf, piece, end, shift);
    const SEXP made = Rf_mkCharLenCE(buf.data(), static_cast<int>(buf.size()), Rf_getCharCE(cell));
    SET_STRING_ELT(out, i, made);
    done.emplace(cell, made);  // protected as an element of `out`
  }
  return out;
}
