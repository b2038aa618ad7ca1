// The region-set cells of a result file's rows (RegionCells.h) built from
// R's region sets, on the main thread (RegionCellsR.cpp).
#ifndef VANTREL_REGIONCELLSR_H
#define VANTREL_REGIONCELLSR_H

#include <Rcpp.h>

#include <string>

#include "RegionCells.h"

// `sets`: NULL (none) or a list of sets, each list(levels, chr, start, end,
// strand, id) as RegionSetTable has them (levels and id character, the
// others integer); `overlap` and `separator` as RegionCells takes them.
RegionCells regionCellsFromR(SEXP sets, bool overlap, std::string separator);

#endif  // VANTREL_REGIONCELLSR_H
