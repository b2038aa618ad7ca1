// The per-hit columns of a location run that follow from its hit codes
// (feature_rank, feature_count, tx_region, flank_side, tx_type codes), in
// one walk over the hit rows by blocks (HitColumns.cpp). Plain C++; the
// entry that reads R's vectors and makes the columns is in HitColumnsR.cpp.
#ifndef VANTREL_HITCOLUMNS_H
#define VANTREL_HITCOLUMNS_H

#include <cstddef>

#include "CodingContext.h"
#include "HitRanks.h"
#include "Interrupts.h"

namespace vantrel {

// The hit rows' codes (one per row: 1-based transcript row, the location
// type's factor code, the locnum code as hitRanks reads it, 1-based probe)
// and the nProbe probes' positions as the engine classified them.
struct LocationHits {
  std::ptrdiff_t rows = 0;
  const int* tx = nullptr;
  const int* loctype = nullptr;
  const int* locnum = nullptr;
  const int* probe = nullptr;
  std::ptrdiff_t probes = 0;
  const int* probeStart = nullptr;
  const int* probeEnd = nullptr;
};

// The columns written, one value per row each; `typeCode` nullptr: no
// tx_type codes (else NA for a row without a transcript the context types).
struct LocationHitColumns {
  int* rank;
  int* count;
  int* region;
  int* side;
  int* typeCode;
};

// Writes the columns of every hit row; `ranks` and `context` cover the same
// transcript and exon rows.
void locationHitColumns(const FeatureRanks& ranks, const CodingContext& context,
                        const LocationHits& hits, const LocationHitColumns& out,
                        Interrupts& interrupts);

}  // namespace vantrel

#endif  // VANTREL_HITCOLUMNS_H
