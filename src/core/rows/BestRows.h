// The best hit row of each probe: the hit of the best class rank, then the
// one whose transcript's TSS lies nearest the probe, then the transcript
// first in the annotation (BestRows.cpp). Plain C++; the entries that read
// R's vectors, make the result and write each best row's annotation text
// are in BestRowsR.cpp.
#ifndef VANTREL_BESTROWS_H
#define VANTREL_BESTROWS_H

#include <cstddef>

#include "Interrupts.h"

namespace vantrel {

// A table of ranks by a 1-based code, its last entry that of NA.
struct RankTable {
  std::ptrdiff_t size = 0;
  const int* rank = nullptr;
};

// The per-hit rows (each probe's hits together, probes in order) and the
// rule that ranks them; NA is NA_INT.
struct BestHitRows {
  // Per hit: its 1-based probe, transcript row, location type, tx_region and
  // flank_side (nullptr: none) and strand codes, its transcript's bounds.
  std::ptrdiff_t rows = 0;
  const int* probe = nullptr;
  const int* tx = nullptr;
  const int* loctype = nullptr;
  const int* region = nullptr;
  const int* side = nullptr;
  const int* strand = nullptr;
  const int* txStart = nullptr;
  const int* txEnd = nullptr;
  // The bases measured from: per probe (perProbe) or per hit.
  bool perProbe = false;
  std::ptrdiff_t positions = 0;
  const int* lo = nullptr;
  const int* hi = nullptr;
  // Per strand code: 1 for "+".
  std::ptrdiff_t strands = 0;
  const int* strandPlus = nullptr;
  // Per location type: the class rank (0: by the exon part, -1: by the
  // promoter bin, -2: by the flank side, NA: none).
  std::ptrdiff_t types = 0;
  const int* typeRank = nullptr;
  RankTable regionRank, sideRank;
  // The promoter bins: `edges` edges, and edges + 1 ranks (the last past
  // every edge).
  std::ptrdiff_t edges = 0;
  const int* binEdges = nullptr;
  const int* binRank = nullptr;
  int probes = 0;
};

// Per probe (`probes` of each): the chosen row (1-based, NA for none), its
// distance, its rank, and the probe's first row (NA: none).
struct BestHitChoice {
  int* row;
  int* distance;
  int* rank;
  int* first;
};

void bestHits(const BestHitRows& in, const BestHitChoice& out, Interrupts& interrupts);

}  // namespace vantrel

#endif  // VANTREL_BESTROWS_H
