// Region sets: which regions of a set (enhancers, CpG islands, any BED)
// each probe hits, by the run's rule, through one window index per
// chromosome of the set (RegionSets.cpp). Plain C++; the entry that reads
// R's vectors and makes the hit and id columns is in RegionSetsR.cpp.
#ifndef VANTREL_REGIONSETS_H
#define VANTREL_REGIONSETS_H

#include <cstddef>
#include <vector>

#include "Interrupts.h"

namespace vantrel {

// Rows of places: per row its chromosome (1-based code), its bounds and its
// strand (0 "*", 1 "+", 2 "-"). A region's bounds are half-open
// [start, end), a probe's its first and last base.
struct PlaceColumns {
  std::ptrdiff_t rows = 0;
  const int* chr = nullptr;
  const int* start = nullptr;
  const int* end = nullptr;
  const int* strand = nullptr;
};

// Told of each probe that hits a region: the set rows it hits (0-based),
// in set order, each once. Probes come in no particular order.
class RegionHits {
 public:
  virtual ~RegionHits() = default;
  virtual void Hit(std::ptrdiff_t probe, const std::vector<int>& rows) = 0;
};

// The regions of `set` that each of `probes` hits: under the overlap rule
// those that share a base with it, else those that hold its first or last
// base, of the strands it meets. A probe whose chromosome code is NA or not
// one of the set's hits nothing.
void regionOverlaps(const PlaceColumns& set, const PlaceColumns& probes, bool overlap,
                    RegionHits& out, Interrupts& interrupts);

}  // namespace vantrel

#endif  // VANTREL_REGIONSETS_H
