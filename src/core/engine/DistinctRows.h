// The distinct hit lists of a run: probes with the same sorted hits share
// every cell, so each distinct list is kept once, as one row here, and its
// cells are made once.
//
// "Row" here is a distinct row d (0-based), not a result row: a result row
// names its distinct row. The hits of all rows lie in one store; row d's
// are HitAt(h) for h in [From(d), To(d)). R-free.
#ifndef VANTREL_DISTINCTROWS_H
#define VANTREL_DISTINCTROWS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Hits.h"

class DistinctRows {
 public:
  DistinctRows() : from_(1, 0) {}

  size_t Count() const { return hash_.size(); }
  bool Empty() const { return hash_.empty() && hits_.empty(); }
  size_t HitCount() const { return hits_.size(); }  // of all rows
  const size_t& From(int d) const { return from_[d]; }
  size_t To(int d) const { return from_[d + 1]; }
  size_t Size(int d) const { return from_[d + 1] - from_[d]; }
  const Hit& HitAt(size_t h) const { return hits_[h]; }
  const Hit* Hits(int d) const { return hits_.data() + from_[d]; }

  // The row of this sorted list of n > 0 hits, kept on first sight; `h` is
  // its hashHits, when known.
  int Intern(const Hit* hits, size_t n);
  int Intern(const Hit* hits, size_t n, uint64_t h);
  // Fetches the slot a list of hash h will look at.
  void Prefetch(uint64_t h) const;
  // Room for `rows` more rows of `hits` hits in all, so that the tables do
  // not grow step by step.
  void Reserve(size_t rows, size_t hits);
  // Takes rows found elsewhere (the threaded reduction), into an empty
  // set: row d holds store[from[d], from[d + 1]), its hash hashes[d]. The
  // look-up table is rebuilt when a row is interned next.
  void Adopt(std::vector<Hit>&& store, std::vector<size_t>&& from, std::vector<uint64_t>&& hashes);
  // No rows.
  void Clear();

 private:
  bool RowIs(int d, const Hit* hits, size_t n) const {
    return from_[d + 1] - from_[d] == n && vantrel::sameHits(&hits_[from_[d]], hits, n);
  }
  void GrowSlots(size_t atLeast);
  std::vector<Hit> hits_;
  std::vector<size_t> from_;   // Count() + 1 offsets into hits_
  std::vector<uint64_t> hash_;
  std::vector<int> slot_;      // open-addressing table of row ids, -1 empty; kept at most half full
  int last_ = -1;              // the row Intern gave last
};

#endif  // VANTREL_DISTINCTROWS_H
