// Hash-consing the hit lists into distinct rows.
#include "DistinctRows.h"

#include <algorithm>
#include <climits>

#include "Errors.h"
#include "NameIndex.h"

namespace vantrel {

uint64_t hashHits(const Hit* h, size_t n) {
  uint64_t x = 0x9e3779b97f4a7c15ULL ^ n;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(h[i].t)) << 32 |
                        static_cast<uint32_t>(h[i].num)) ^
                       (static_cast<uint64_t>(h[i].type) << 29);
    x = (x ^ v) * 0xff51afd7ed558ccdULL;
    x ^= x >> 32;
  }
  return x;
}
}  // namespace vantrel

// Rebuilds the table of row ids with at least `atLeast` slots (a power of
// two, never fewer than 1024).
void DistinctRows::GrowSlots(size_t atLeast) {
  size_t size = std::max<size_t>(1024, slot_.size());
  while (size < atLeast) size *= 2;
  if (size == slot_.size()) return;
  std::vector<int> slots(size, -1);
  const size_t mask = slots.size() - 1;
  for (size_t d = 0; d < hash_.size(); ++d) {
    size_t s = hash_[d] & mask;
    while (slots[s] >= 0) s = (s + 1) & mask;
    slots[s] = static_cast<int>(d);
  }
  slot_.swap(slots);
}

void DistinctRows::Reserve(size_t rows, size_t hits) {
  hits_.reserve(hits_.size() + hits);
  from_.reserve(from_.size() + rows);
  hash_.reserve(hash_.size() + rows);
  GrowSlots(2 * (hash_.size() + rows));
}

int DistinctRows::Intern(const Hit* hits, size_t n) {
  // Neighbouring probes often have the same hits.
  if (last_ >= 0 && RowIs(last_, hits, n)) return last_;
  return Intern(hits, n, vantrel::hashHits(hits, n));
}

void DistinctRows::Prefetch(uint64_t h) const {
  if (!slot_.empty()) VANTREL_PREFETCH(&slot_[h & (slot_.size() - 1)]);
}

int DistinctRows::Intern(const Hit* hits, size_t n, uint64_t h) {
  if (last_ >= 0 && hash_[last_] == h && RowIs(last_, hits, n)) return last_;
  if ((hash_.size() + 1) * 2 > slot_.size()) GrowSlots(2 * (hash_.size() + 1));
  const size_t mask = slot_.size() - 1;
  for (size_t s = h & mask;; s = (s + 1) & mask) {
    const int d = slot_[s];
    if (d < 0) {
      if (hash_.size() >= static_cast<size_t>(INT_MAX))
        fail("result: more distinct rows than the engine can hold");
      slot_[s] = static_cast<int>(hash_.size());
      hash_.push_back(h);
      hits_.insert(hits_.end(), hits, hits + n);
      from_.push_back(hits_.size());
      return last_ = slot_[s];
    }
    if (hash_[d] == h && RowIs(d, hits, n)) return last_ = d;
  }
}

void DistinctRows::Adopt(std::vector<Hit>&& store, std::vector<size_t>&& from,
                         std::vector<uint64_t>&& hashes) {
  if (!Empty()) fail("internal error: distinct rows adopted into a set that has rows");
  if (from.size() != hashes.size() + 1 || from.front() != 0 || from.back() != store.size())
    fail("internal error: %.0f distinct rows with %.0f offsets and %.0f hits adopted",
         static_cast<double>(hashes.size()), static_cast<double>(from.size()),
         static_cast<double>(store.size()));
  if (hashes.size() > static_cast<size_t>(INT_MAX))
    fail("result: more distinct rows than the engine can hold");
  hits_.swap(store);
  from_.swap(from);
  hash_.swap(hashes);
  std::vector<int>().swap(slot_);
  last_ = -1;
}

void DistinctRows::Clear() {
  hits_.clear();
  from_.assign(1, 0);
  hash_.clear();
  slot_.clear();
  last_ = -1;
}
