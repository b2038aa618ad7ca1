// The cutting rules of tab-separated probe lines, as R's strsplit() cuts
// them, and the plain whole numbers of their position columns.
#ifndef VANTREL_FIELDCOLUMNS_H
#define VANTREL_FIELDCOLUMNS_H

#include <cstddef>
#include <cstdint>

namespace vantrel {

// Fields of the line: a final tab ends the last field instead of opening
// an empty one, and an empty line has no field. Lines longer than 2^31
// bytes (no R string is) may count wrong.
inline int fieldCount(const char* p, size_t n) {
  int k = n > 0 ? 1 : 0;
  for (size_t j = 0; j < n; ++j) k += p[j] == '\t';
  if (n > 0 && p[n - 1] == '\t') --k;
  return k;
}

// A field of nothing but an optional sign and 1 to 15 digits, as a double;
// false for anything else (the caller then reads the column as R would).
inline bool plainWhole(const char* p, size_t n, double& out) {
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

}  // namespace vantrel

#endif
