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
//
// The table is up to nine tenths full, of any size (a slot's place is the
// hash scaled to the table, not its low bits): 100 million IDs take 890 MB
// where a power-of-two table four fifths full takes 1 GB. Lookups walk
// further in a fuller table, but along one stretch of memory.
class SeenIds {
 public:
  // Room for `n` IDs in one table, so that a large file does not hold the
  // old table and a larger one at once while it grows.
  void Reserve(double n) {
    const double want = n * 10 / 9 + 1;
    if (want > static_cast<double>(slots_.size()) && want < 1e12) Rehash(static_cast<size_t>(want));
  }
  // True when `id` was seen before and not yet counted as repeated.
  bool AddRepeated(std::string_view id) {
    if ((used_ + 1) * 10 > slots_.size() * 9) Grow();
    uint64_t h = std::hash<std::string_view>()(id) * 0x9e3779b97f4a7c15ULL;
    h = (h ^ (h >> 29)) & ~uint64_t(1);
    if (h == 0) h = 2;
    const size_t size = slots_.size();
    for (size_t s = Home(h, size);;) {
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
      if (++s == size) s = 0;
    }
  }

 private:
  // The first slot a hash looks at: its high 32 bits scaled to the table
  // (the remainder for a table of more than 2^32 slots).
  static size_t Home(uint64_t h, size_t size) {
    if (size > (uint64_t(1) << 32)) return static_cast<size_t>(h % size);
    return static_cast<size_t>(((h >> 32) * static_cast<uint64_t>(size)) >> 32);
  }
  // Half as large again: the old table and the new one are held at once.
  void Grow() { Rehash(slots_.empty() ? size_t(1) << 16 : slots_.size() + slots_.size() / 2); }
  void Rehash(size_t size) {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(size, 0);
    for (const uint64_t v : old) {
      if (v == 0) continue;
      size_t s = Home(v & ~uint64_t(1), size);
      while (slots_[s] != 0)
        if (++s == size) s = 0;
      slots_[s] = v;
    }
  }
  std::vector<uint64_t> slots_;
  size_t used_ = 0;
};

#endif  // VANTREL_SEENIDS_H
