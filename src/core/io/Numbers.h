// Whole numbers read from text fields. Every number the engine takes from a
// file (alignment positions, GTF/GFF3 coordinates, numeric table columns)
// goes through ReadWhole, so that a field is either a plain whole number in
// its range or a fault the caller reports; nothing is guessed.
#ifndef VANTREL_NUMBERS_H
#define VANTREL_NUMBERS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantrel {

enum class WholeFault { None, Empty, NotWhole, OutOfRange };

// Reads the field [p, p + n) as a whole number from `lo` to `hi`: decimal
// digits only, with one leading sign allowed only when `lo` is negative. No
// white space, no other characters. At most 18 digits are read before the
// range check, so the value never overflows.
inline WholeFault ReadWhole(const char* p, size_t n, int64_t lo, int64_t hi, int64_t& out) {
  if (n == 0) return WholeFault::Empty;
  size_t i = 0;
  bool negative = false;
  if (lo < 0 && (p[0] == '+' || p[0] == '-')) {
    negative = p[0] == '-';
    i = 1;
    if (n == 1) return WholeFault::NotWhole;
  }
  int64_t v = 0;
  bool big = false;
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < '0' || c > '9') return WholeFault::NotWhole;
    if (v < INT64_C(100000000000000000)) {
      v = v * 10 + (c - '0');
    } else {
      big = true;
    }
  }
  if (negative) v = -v;
  if (big || v < lo || v > hi) return WholeFault::OutOfRange;
  out = v;
  return WholeFault::None;
}

// The field as messages show it: quoted, cut at 40 bytes, control bytes
// (a NUL among them) written as \xNN.
inline std::string ShownField(const char* p, size_t n) {
  const size_t cap = 40;
  std::string s = "'";
  for (size_t i = 0; i < n && i < cap; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c == 0x7F) {
      const char* hex = "0123456789abcdef";
      s += "\\x";
      s.push_back(hex[c >> 4]);
      s.push_back(hex[c & 15]);
    } else {
      s.push_back(static_cast<char>(c));
    }
  }
  return s + (n > cap ? "...'" : "'");
}

// "must be a whole number from LO to HI; it is 'FIELD'".
inline std::string WholeFaultText(const char* p, size_t n, int64_t lo, int64_t hi) {
  return "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
         "; it is " + ShownField(p, n);
}

}  // namespace vantrel

#endif
