// Decimal text of integers, as the result cells write them.
#ifndef VANTREL_DIGITS_H
#define VANTREL_DIGITS_H

#include <cstdint>
#include <string>

namespace vantrel {
// Appends the decimal text of x (no locale, no padding).
inline void appendInt(std::string& out, int64_t x) {
  char buf[24];
  char* p = buf + sizeof buf;
  // Work on the magnitude as unsigned so that the smallest value needs no
  // special case.
  uint64_t u = x < 0 ? 0u - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
  do {
    *--p = static_cast<char>('0' + u % 10u);
    u /= 10u;
  } while (u != 0u);
  if (x < 0) *--p = '-';
  out.append(p, buf + sizeof buf - p);
}
}  // namespace vantrel

#endif
