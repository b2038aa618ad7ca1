// The per-hit columns that follow from a location run's hit codes once the
// engine has classified the probes (see HitColumns.h), every column written
// in one walk over the hit rows by blocks.
#include "HitColumns.h"

#include <algorithm>

namespace {
// Rows a look-up is fetched ahead of its use, and rows per block.
constexpr std::ptrdiff_t kAhead = 16;
constexpr std::ptrdiff_t kBlock = 8192;
}  // namespace

namespace vantrel {

void locationHitColumns(const FeatureRanks& ranks, const CodingContext& context,
                        const LocationHits& hits, const LocationHitColumns& out,
                        Interrupts& interrupts) {
  const std::ptrdiff_t rows = hits.rows, nProbe = hits.probes;
  const int* const txCode = hits.tx;
  const int* const typeCode = hits.loctype;
  const int* const numCode = hits.locnum;
  const int* const probeAt = hits.probe;
  const int* const ps = hits.probeStart;
  const int* const pe = hits.probeEnd;
  const std::ptrdiff_t nTx = ranks.Transcripts();
  const int* const typeFactor = context.TypeCodes();
  int* const rankOut = out.rank;
  int* const countOut = out.count;
  int* const regionOut = out.region;
  int* const sideOut = out.side;
  int* const typeOut = out.typeCode;
  // The rows go by blocks, each column's part of a block written in a loop
  // of its own: the columns are equal-sized vectors that start at the same
  // offset within a page, and a loop over all nine of them at once would
  // have their elements compete for the same few cache sets; a block's
  // codes are still in cache when the second loop reads them again. Each
  // row's transcript and exon lie anywhere in the tables: those of a row
  // further on are fetched ahead.
  auto inRange = [&](std::ptrdiff_t k) { return k < rows; };
  for (std::ptrdiff_t from = 0; from < rows; from += kBlock) {
    interrupts.Check();
    const std::ptrdiff_t to = std::min(rows, from + kBlock);
    for (std::ptrdiff_t k = from; k < to; ++k) {
      if (inRange(k + kAhead)) ranks.Prefetch(txCode[k + kAhead], numCode[k + kAhead], false);
      if (inRange(k + kAhead / 2))
        ranks.Prefetch(txCode[k + kAhead / 2], numCode[k + kAhead / 2], true);
      const int p = probeAt[k];
      ranks.Of(txCode[k], numCode[k], [&](int& s, int& e) {
        const bool ok = p != NA_INT && p >= 1 && p <= nProbe;
        s = ok ? ps[p - 1] : NA_INT;
        e = ok ? pe[p - 1] : NA_INT;
      }, rankOut[k], countOut[k]);
    }
    for (std::ptrdiff_t k = from; k < to; ++k) {
      if (inRange(k + kAhead))
        context.Prefetch(txCode[k + kAhead], typeCode[k + kAhead], numCode[k + kAhead]);
      context.Of(k, txCode[k], typeCode[k], numCode[k], probeAt[k], NA_INT, regionOut[k],
                 sideOut[k]);
    }
    if (typeOut) {
      for (std::ptrdiff_t k = from; k < to; ++k) {
        const int t = txCode[k];
        const bool known = t != NA_INT && t >= 1 && t <= nTx;
        typeOut[k] = known && typeFactor ? typeFactor[t - 1] : NA_INT;
      }
    }
  }
}

}  // namespace vantrel
