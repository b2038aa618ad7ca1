// The region-set cells of a result file's rows: per set, whether the probe
// hits one of its regions (TRUE or FALSE) and the ids of those it hits, in
// set order, joined by the cell separator (NA when none), as
// annotateByLocation()'s region columns have them. Built set by set (from
// R objects by RegionCellsR.cpp, on the main thread), every chromosome's
// index at once; read-only after, so that worker threads share it.
#ifndef VANTREL_REGIONCELLS_H
#define VANTREL_REGIONCELLS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "WindowIndex.h"
#include "Windows.h"

// One region set: its chromosome names, and per region (`rows` of them)
// the 1-based code of its chromosome among them, its half-open bounds
// [start, end), its strand code (0 "*", 1 "+", 2 "-") and its id. The
// columns are views that need live only while the set is added.
struct RegionSetTable {
  std::vector<std::string> levels;
  std::ptrdiff_t rows = 0;
  const int* chr = nullptr;
  const int* start = nullptr;
  const int* end = nullptr;
  const int* strand = nullptr;
  std::vector<std::string> ids;
};

class RegionCells {
 public:
  // No sets yet. `overlap`: the overlap rule (any base of the probe in the
  // region), else the end-point rule (its first or last base).
  RegionCells(bool overlap, std::string separator);
  // Adds a set after those added before, its rows checked.
  void AddSet(RegionSetTable table);

  bool Empty() const { return sets_.empty(); }
  // Appends each set's two cells, each after a tab, for the probe on `chr`
  // and strand `strand` ('+', '-' or '*') at start..end (1-based, closed).
  // `rows` is the caller's scratch.
  void Append(std::string_view chr, char strand, int start, int end, std::vector<int>& rows,
              std::string& out) const;
  size_t Sets() const { return sets_.size(); }
  // Whether the probe hits a region of set `s`; `ids` gets the ids of
  // those it hits, joined (cleared first).
  bool HitsOf(size_t s, std::string_view chr, char strand, int start, int end,
              std::vector<int>& rows, std::string& ids) const;

 private:
  struct Set {
    std::unordered_map<std::string, int> code;  // chromosome name -> 1-based code
    std::vector<int> from;                      // chromosome c: sorted rows [from[c-1], from[c])
    std::vector<int> order;                     // sorted row k is set row order[k]
    std::vector<TranscriptWindows> bounds;      // per sorted row
    std::vector<WindowIndex> index;             // per chromosome
    std::vector<int> strand;                    // per set row
    std::vector<std::string> ids;               // per set row
  };
  std::vector<Set> sets_;
  bool overlap_;
  std::string separator_;
};

#endif  // VANTREL_REGIONCELLS_H
