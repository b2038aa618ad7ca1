// The nearest transcription start site of a probe: the TSS positions of one
// group's transcripts in sorted order, and the signed distance to them.
#ifndef VANTREL_NEARESTTSS_H
#define VANTREL_NEARESTTSS_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Per result row: the nearest transcript row (-1 none) and the signed
// distance in bases (NA when it does not fit), side by side so that a
// probe's note touches one cache line.
struct NearbyTx {
  int row;
  int distance;
};

// The TSS of transcript row t is tss[t]: its first base on the plus strand,
// its last base (txEnd - 1) on any other. A group's sites are kept sorted by
// (position, row); the lowest row of any run of sites comes from a sparse
// table of row minima, so that ties go to the lowest transcript row.
class TssIndex {
 public:
  bool IsBuilt() const { return built; }
  // Ordered queries start again from the first site.
  void Rewind() { cursor = 0; }
  void Build(const std::vector<int>& tss, int first, int last);
  // The transcript row whose TSS is nearest to the bases [lo, hi] (lo <= hi),
  // ties to the lowest row, and how far the TSS lies from the nearest of
  // those bases (0 when one of them is the TSS); -1 when the group has no
  // transcripts. `ordered` says that lo does not fall below the last lo
  // asked with `ordered` since Build: such queries move one cursor along
  // the sites instead of searching them.
  int Nearest(int lo, int hi, bool ordered, int64_t& gap);

 private:
  struct Site {
    int pos;
    int row;
    int runRow;  // the lowest row among the sites at pos
  };
  std::vector<Site> sites;             // ascending (pos, row)
  std::vector<std::vector<int> > mins;  // mins[k][i]: lowest row of sites [i, i + 2^(k+1))
  size_t cursor = 0;                   // first site with pos >= the last ordered lo
  bool built = false;
  int LowestRow(size_t from, size_t to) const;  // sites [from, to), from < to
};

// The signed distance from a transcript's TSS to a probe, as ChIPseeker
// gives it: negative when the probe lies upstream of the TSS, positive
// downstream, 0 when the probe covers it. `gap` is the unsigned distance
// that TssIndex::Nearest found.
inline int64_t signedTssDistance(int lo, int tss, bool plus, int64_t gap) {
  if (gap == 0) return 0;
  const bool after = lo > tss;  // the probe lies at higher positions
  return after == plus ? gap : -gap;
}

#endif
