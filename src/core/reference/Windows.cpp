// The windows of every transcript row, computed from the region parameters.
#include "Errors.h"
#include "Reference.h"

int PromoterDownstream(const std::vector<int>& params) {
  return params.size() > 4 ? params[4] : params[0];
}

// The windows of every transcript row, each checked to fit in 32 bits (or
// held at the ends of that range, with clampWindows).
void ReferenceBuilder::PrepareWindows() {
  Reference& r = *ref_;
  const std::vector<int>& params = params_;
  const size_t n = r.txPlus_.size();
  r.windows.resize(n);

  // The promoter reaches W bases upstream of the TSS and Wd downstream, in
  // transcript direction; Wd is W unless a fifth parameter gives it.
  const int64_t W = params[0], X = params[1], U = params[2], D = params[3];
  const int64_t Wd = PromoterDownstream(params);
  const int* const starts = r.txStart.data();
  const int* const ends = r.txEnd.data();
  const unsigned char* const plusAt = r.txPlus_.data();
  for (size_t i = 0; i < n; ++i) {
    if (starts[i] == vantrel::NA_INT) fail("transcripts: row %.0f has NA as start", i + 1.0);
    if (ends[i] == vantrel::NA_INT) fail("transcripts: row %.0f has NA as end", i + 1.0);
    const int64_t s = starts[i], e = ends[i];
    const bool plus = plusAt[i] != 0;
    const int64_t tss = plus ? s : e;
    int64_t b[6] = {plus ? tss - W : tss - Wd, plus ? tss + Wd : tss + W, s - X, e + X,
                    plus ? s - U : s - D,
                    plus ? e + D : e + U};
    for (int k = 0; k < 6; ++k) {
      if (vantrel::fitsInt(b[k])) continue;
      if (!clampWindows_)
        fail("transcripts: the windows of row %.0f do not fit in 32-bit integers", i + 1.0);
      b[k] = b[k] < 0 ? INT_MIN : INT_MAX;
    }
    TranscriptWindows& w = r.windows[i];
    w.promoterStart = static_cast<int>(b[0]);
    w.promoterEnd = static_cast<int>(b[1]);
    w.extendedStart = static_cast<int>(b[2]);
    w.extendedEnd = static_cast<int>(b[3]);
    w.regionStart = static_cast<int>(b[4]);
    w.regionEnd = static_cast<int>(b[5]);
    w.txStart = static_cast<int>(s);
    w.txEnd = static_cast<int>(e);
  }
}
