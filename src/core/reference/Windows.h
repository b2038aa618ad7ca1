// A transcript's windows (search, span, promoter, extended) and the one hit
// rule: a probe hits a half-open region when its start or its end lies in it.
#ifndef VANTREL_WINDOWS_H
#define VANTREL_WINDOWS_H

#include <climits>
#include <cstdint>

// The windows of one transcript row, half-open, side by side so that one
// look-up reads one cache line; txStart and txEnd repeat the transcript's
// own span.
struct TranscriptWindows {
  int regionStart;    // search window; gates every other test
  int regionEnd;
  int extendedStart;
  int extendedEnd;
  int promoterStart;  // TSS - promoter half-width
  int promoterEnd;    // TSS + promoter half-width
  int txStart;
  int txEnd;
};

// True when x lies in the half-open region [a, b).
inline bool inRegion(int x, int a, int b) { return a <= x && x < b; }

// True when the probe (s, e) hits [a, b): either end lies in it.
inline bool hits(int s, int e, int a, int b) {
  return inRegion(s, a, b) || inRegion(e, a, b);
}

namespace vantrel {
inline bool fitsInt(int64_t x) { return x >= INT_MIN && x <= INT_MAX; }

inline bool hits64(int s, int e, int64_t a, int64_t b) {
  return (a <= s && s < b) || (a <= e && e < b);
}
}  // namespace vantrel

#endif
