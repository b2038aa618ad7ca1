// Hashed look-up from names to their numbers (transcripts, probes, genes):
// open addressing over one contiguous copy of the names.
#ifndef VANTREL_NAMEINDEX_H
#define VANTREL_NAMEINDEX_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Errors.h"

#if defined(__GNUC__) || defined(__clang__)
#define VANTREL_PREFETCH(p) __builtin_prefetch(p)
#else
#define VANTREL_PREFETCH(p) ((void)0)
#endif

namespace vantrel {
inline uint64_t hashBytes(const char* p, size_t n) {
  uint64_t h = 0x2545f4914f6cdd1dULL ^ (n * 0x9e3779b97f4a7c15ULL);
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    h = (h ^ v) * 0xff51afd7ed558ccdULL;
    h ^= h >> 29;
  }
  uint64_t v = 0;
  std::memcpy(&v, p, n);
  h = (h ^ v) * 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 32;
  return h ? h : 1;
}
}  // namespace vantrel

// Names by number, kept in one text: one allocation for them all rather
// than one per name. A view handed out is valid until the next push_back.
class NameList {
 public:
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  void clear() {
    text_.clear();
    ends_.clear();
  }
  void reserve(size_t names) { ends_.reserve(names); }
  void push_back(std::string_view name) {
    text_.append(name.data(), name.size());
    ends_.push_back(text_.size());
  }
  std::string_view operator[](size_t i) const {
    const size_t from = i > 0 ? ends_[i - 1] : 0;
    return std::string_view(text_.data() + from, ends_[i] - from);
  }
  // Frees the memory, not only the names.
  void release() {
    std::string().swap(text_);
    std::vector<size_t>().swap(ends_);
  }

 private:
  std::string text_;
  std::vector<size_t> ends_;  // name i is text_[ends_[i - 1], ends_[i])
};

// A hashed look-up from names to their numbers, open addressing. Each slot
// holds the hash, the number and where the name's copy lies in one
// contiguous text, so that a look-up touches the slot and the bytes only.
class NameIndex {
 public:
  void Reset(size_t expected) {
    size_t size = 16;
    while (size < expected * 2) size <<= 1;
    slots_.assign(size, Slot());
    text_.clear();
    count_ = 0;
  }
  size_t size() const { return count_; }
  // The number stored for the name, or -1.
  int Find(const char* p, size_t n) const { return Find(p, n, vantrel::hashBytes(p, n)); }
  // The same, given the name's hash (vantrel::hashBytes).
  int Find(const char* p, size_t n, uint64_t h) const {
    if (slots_.empty()) return -1;
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = Tag(h);
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      const Slot& x = slots_[s];
      if (x.tag == 0) return -1;
      if (x.tag == tag && Equal(x, p, n)) return x.value;
    }
  }
  int Find(const std::string& name) const { return Find(name.data(), name.size()); }
  // Sets the number stored under every name to f(number).
  template <class F>
  void MapValues(F f) {
    for (Slot& x : slots_)
      if (x.tag) x.value = f(x.value);
  }
  // Hints for a look-up to come: the slot of hash h, then (once the slot is
  // at hand) the name it points to.
  void PrefetchSlot(uint64_t h) const {
    if (!slots_.empty()) VANTREL_PREFETCH(&slots_[h & (slots_.size() - 1)]);
  }
  void PrefetchName(uint64_t h) const {
    if (slots_.empty()) return;
    const Slot& x = slots_[h & (slots_.size() - 1)];
    if (x.tag == Tag(h)) VANTREL_PREFETCH(text_.data() + x.offset);
  }
  // Stores value under the name unless the name is there already (the first
  // one wins); returns the number stored for the name.
  int Insert(const std::string& name, int value) { return Insert(name.data(), name.size(), value); }
  int Insert(const char* p, size_t n, int value) { return Insert(p, n, vantrel::hashBytes(p, n), value); }
  // The same, given the name's hash (vantrel::hashBytes).
  int Insert(const char* p, size_t n, uint64_t h, int value) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const uint32_t tag = Tag(h);
    const size_t mask = slots_.size() - 1;
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      Slot& x = slots_[s];
      if (x.tag == 0) {
        if (text_.size() + n > UINT32_MAX) fail("names: more than 4 GB of names to index");
        x.tag = tag;
        x.value = value;
        x.length = static_cast<uint32_t>(n);
        x.offset = static_cast<uint32_t>(text_.size());
        text_.append(p, n);
        ++count_;
        return value;
      }
      if (x.tag == tag && Equal(x, p, n)) return x.value;
    }
  }

 private:
  // 16 bytes: the high half of the hash (never 0, which marks an empty
  // slot), the number, and the name's place in text_. The low bits of the
  // hash pick the first slot, so a slot's place says the rest.
  struct Slot {
    uint32_t tag = 0;
    int value = -1;
    uint32_t offset = 0;
    uint32_t length = 0;
  };
  static uint32_t Tag(uint64_t h) { return static_cast<uint32_t>(h >> 32) | 1u; }
  bool Equal(const Slot& x, const char* p, size_t n) const {
    return x.length == n && std::memcmp(text_.data() + x.offset, p, n) == 0;
  }
  void Grow() {
    std::vector<Slot> slots(std::max<size_t>(16, slots_.size() * 2));
    const size_t mask = slots.size() - 1;
    for (const Slot& x : slots_) {
      if (!x.tag) continue;
      const uint64_t h = vantrel::hashBytes(text_.data() + x.offset, x.length);
      size_t s = h & mask;
      while (slots[s].tag) s = (s + 1) & mask;
      slots[s] = x;
    }
    slots_.swap(slots);
  }

  std::vector<Slot> slots_;
  std::string text_;
  size_t count_ = 0;
};

// The same look-up cut into a power of two of indexes by the top bits of
// the hash, so that each can be filled on a thread of its own: a name's
// shard is the same wherever it is looked up, and within a shard the
// first one stored wins as before.
class NameShards {
 public:
  NameShards() : shards_(1) {}
  // Room for about `expected` names in all, in `count` shards (rounded
  // down to a power of two, 1 to 64).
  void Reset(size_t expected, size_t count = 1) {
    size_t c = 1;
    while (c * 2 <= std::min<size_t>(count, 64)) c *= 2;
    shards_.assign(c, NameIndex());
    shift_ = 64;
    for (size_t k = c; k > 1; k /= 2) --shift_;
    for (NameIndex& x : shards_) x.Reset(expected / c + 1);
  }
  size_t Shards() const { return shards_.size(); }
  size_t ShardOf(uint64_t h) const { return shards_.size() == 1 ? 0 : static_cast<size_t>(h >> shift_); }
  NameIndex& Shard(size_t k) { return shards_[k]; }
  size_t size() const {
    size_t n = 0;
    for (const NameIndex& x : shards_) n += x.size();
    return n;
  }
  int Find(const char* p, size_t n) const { return Find(p, n, vantrel::hashBytes(p, n)); }
  int Find(const char* p, size_t n, uint64_t h) const { return shards_[ShardOf(h)].Find(p, n, h); }
  int Insert(const char* p, size_t n, uint64_t h, int value) {
    return shards_[ShardOf(h)].Insert(p, n, h, value);
  }
  void PrefetchSlot(uint64_t h) const { shards_[ShardOf(h)].PrefetchSlot(h); }

 private:
  std::vector<NameIndex> shards_;
  int shift_ = 64;
};

#endif
