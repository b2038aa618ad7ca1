// The windows of every transcript row, computed from the region parameters.
#include "Errors.h"
#include "Reference.h"

int PromoterDownstream(const std::vector<int>& params) {
  return params.size() > 4 ? params[4] : params[0];
}

// The windows of every transcript row, each checked to fit in 32 bits (or
// held at the ends of that range, with clampWindows).
void Reference::PrepareWindows(const std::vector<int>& params, bool clampWindows) {
  const R_xlen_t n = txStrand.size();
  windows.resize(static_cast<size_t>(n));

  // The promoter reaches W bases upstream of the TSS and Wd downstream, in
  // transcript direction; Wd is W unless a fifth parameter gives it.
  const int64_t W = params[0], X = params[1], U = params[2], D = params[3];
  const int64_t Wd = PromoterDownstream(params);
  // Strands are nearly always R's cached "+" and "-" strings; any other
  // string is read by its text.
  const SEXP plusChar = Rf_mkChar("+"), minusChar = Rf_mkChar("-");
  const SEXP* strands = STRING_PTR_RO(txStrand);
  for (R_xlen_t i = 0; i < n; ++i) {
    if (txStart[i] == NA_INTEGER) fail("transcripts: row %.0f has NA as start", i + 1.0);
    if (txEnd[i] == NA_INTEGER) fail("transcripts: row %.0f has NA as end", i + 1.0);
    const int64_t s = txStart[i], e = txEnd[i];
    const SEXP strand = strands[i];
    const bool plus = vantrel::isPlusStrand(strand, plusChar, minusChar);
    const int64_t tss = plus ? s : e;
    int64_t b[6] = {plus ? tss - W : tss - Wd, plus ? tss + Wd : tss + W, s - X, e + X,
                    plus ? s - U : s - D,
                    plus ? e + D : e + U};
    for (int k = 0; k < 6; ++k) {
      if (vantrel::fitsInt(b[k])) continue;
      if (!clampWindows)
        fail("transcripts: the windows of row %.0f do not fit in 32-bit integers", i + 1.0);
      b[k] = b[k] < 0 ? INT_MIN : INT_MAX;
    }
    TranscriptWindows& w = windows[i];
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
