// One worker's location mapping of a probe file's chunks: a LocationMapper
// over the run's one shared const Reference, and the rows it leaves for a
// chunk (its distinct rows, each slot's distinct row and nearest TSS), which
// ChunkRows writes as text. R-free: a worker thread holds one.
#ifndef VANTREL_CHUNKMAPPER_H
#define VANTREL_CHUNKMAPPER_H

#include <climits>
#include <cstddef>
#include <vector>

#include "DistinctRows.h"
#include "Errors.h"
#include "KeyOrder.h"
#include "LocationMapper.h"
#include "NearestTss.h"
#include "ProbeChunk.h"
#include "Reduction.h"
#include "Reference.h"

class ChunkMapper : private RowReduction {
 public:
  // Over `ref` (which must outlive the mapper), mapping by `settings`.
  ChunkMapper(const Reference& ref, const LocationSettings& settings) : mapper_(ref, settings) {
    keyOrder = KeyOrder(ref);
  }
  // Maps the chunk's probes of known groups; slot k of the chunk is result
  // row k.
  void MapChunk(const Chunk& chunk) {
    const size_t n = chunk.groupRow.size();
    if (chunk.start.size() != n || chunk.end.size() != n)
      fail("engine: a chunk holds %.0f group rows for %.0f starts and %.0f ends",
           static_cast<double>(n), static_cast<double>(chunk.start.size()),
           static_cast<double>(chunk.end.size()));
    if (n > static_cast<size_t>(INT_MAX)) fail("engine: a chunk of %.0f probes is too long", static_cast<double>(n));
    LocationProbes probes;
    probes.groupRow = chunk.groupRow.data();
    probes.start = chunk.start.data();
    probes.end = chunk.end.data();
    probes.count = static_cast<int>(n);
    distinct.Clear();
    probeRow.assign(n, PROBE_UNSET);
    nearby_.clear();
    mapper_.Map(probes, *this, nearby_);
  }
  // The distinct row of slot `slot` (PROBE_NO_HITS for -1: a probe without
  // mappings).
  int RowOf(int slot) const {
    return slot < 0 || static_cast<size_t>(slot) >= probeRow.size() ? PROBE_NO_HITS : probeRow[slot];
  }
  const DistinctRows& Distinct() const { return distinct; }
  NearbyTx NearOf(int slot) const {
    return slot < 0 || static_cast<size_t>(slot) >= nearby_.size() ? NearbyTx{-1, 0} : nearby_[slot];
  }

 private:
  LocationMapper mapper_;
  std::vector<NearbyTx> nearby_;
};

#endif  // VANTREL_CHUNKMAPPER_H
