// The per-hit context columns: the coding part (tx_region) and the flank
// side of every per-hit row, from the row's transcript row, exon row and
// probe positions, in one pass after the engine has made the rows. The R
// arguments are read, and the factors made, in CodingContextR.cpp.
#include "CodingContext.h"

namespace vantrel {

constexpr int CodingContext::kRegionByBits[8];

CodingContext::CodingContext(const CodingTables& in) {
  nTx_ = in.transcripts;
  nEx_ = in.exons;
  alignment_ = in.alignment;
  reach_ = in.reach;
  nProbe_ = alignment_ ? 0 : in.probes;
  pStart_ = alignment_ ? nullptr : in.probeStart;
  pEnd_ = alignment_ ? nullptr : in.probeEnd;
  const int* cdsStart = in.cdsStart;
  const int* cdsEnd = cdsStart ? in.cdsEnd : nullptr;
  hasCds_ = cdsStart != nullptr;
  tx_.resize(static_cast<size_t>(nTx_));
  for (std::ptrdiff_t t = 0; t < nTx_; ++t)
    tx_[t] = Transcript{in.txStart[t], cdsStart ? cdsStart[t] : NA_INT,
                        cdsEnd ? cdsEnd[t] : NA_INT, in.plus[t] == 1};
  laid_ = in.laid;
  typeCode_ = in.typeCodes;
  exon_.resize(static_cast<size_t>(2 * nEx_));
  for (std::ptrdiff_t e = 0; e < nEx_; ++e) {
    exon_[2 * e] = in.exonStart[e];
    exon_[2 * e + 1] = in.exonLast[e];
  }
}

void hitContext(const CodingContext& context, std::ptrdiff_t n, const int* tx, const int* type,
                const int* num, const int* probe, const int* txPos, int* regionOut,
                int* sideOut, int* typeOut, Interrupts& interrupts) {
  const int* typeCode = context.TypeCodes();
  for (std::ptrdiff_t k = 0; k < n; ++k) {
    if ((k & 0xFFFFF) == 0) interrupts.Check();
    if (k + 16 < n) context.Prefetch(tx[k + 16], type[k + 16], num[k + 16]);
    const int t = tx[k];
    context.Of(k, t, type[k], num[k], probe[k], txPos ? txPos[k] : NA_INT, regionOut[k],
               sideOut[k]);
    if (typeCode) typeOut[k] = t == NA_INT ? NA_INT : typeCode[t - 1];
  }
}

}  // namespace vantrel
