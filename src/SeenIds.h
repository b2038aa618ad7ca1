// The probe IDs of a whole input, for the repeated-ID warning of the
// streaming path.
#ifndef VANTREL_SEENIDS_H
#define VANTREL_SEENIDS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// The IDs seen over the whole input, as 64-bit hashes in an open-addressing
// table (a set of the texts would outgrow memory on a file of 100 million
// probes): the lowest bit of a slot marks an ID already counted as repeated.
// Two distinct IDs share a hash with a chance of about n^2 / 2^64 (1 in
// 2,000 for 100 million IDs), which would report one repeat too many.
class SeenIds {
 public:
  // Room for `n` IDs in one table, so that a large file does not hold the
  // old table and its double at once while it grows.
  void Reserve(double n) {
    size_t size = slots_.empty() ? size_t(1) << 16 : slots_.size();
    while (static_cast<double>(size) * 4 < n * 5 && size < (size_t(1) << 40)) size *= 2;
    if (size > slots_.size()) Rehash(size);
  }
  // True when `id` was seen before and not yet counted as repeated.
  bool AddRepeated(std::string_view id) {
    // At most four fifths full: 100 million IDs take 2^27 slots (1 GB).
    if ((used_ + 1) * 5 > slots_.size() * 4) Grow();
    uint64_t h = std::hash<std::string_view>()(id) * 0x9e3779b97f4a7c15ULL;
    h = (h ^ (h >> 29)) & ~uint64_t(1);
    if (h == 0) h = 2;
    const size_t mask = slots_.size() - 1;
    for (size_t s = (h >> 1) & mask;; s = (s + 1) & mask) {
      uint64_t& v = slots_[s];
      if (v == 0) {
        v = h;
        ++used_;
        return false;
      }
      if ((v & ~uint64_t(1)) == h) {
        if (v & 1) return false;
        v |= 1;
        return true;
      }
    }
  }

 private:
  void Grow() { Rehash(slots_.empty() ? size_t(1) << 16 : slots_.size() * 2); }
  void Rehash(size_t size) {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(size, 0);
    const size_t mask = slots_.size() - 1;
    for (const uint64_t v : old) {
      if (v == 0) continue;
      size_t s = ((v & ~uint64_t(1)) >> 1) & mask;
      while (slots_[s] != 0) s = (s + 1) & mask;
      slots_[s] = v;
    }
  }
  std::vector<uint64_t> slots_;
  size_t used_ = 0;
};

#endif  // VANTREL_SEENIDS_H
