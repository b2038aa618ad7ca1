// Interned texts: the arena, the hash and the open-addressing table.
#include "StringPool.h"

#include <cstring>

namespace vantrel {

StringPool::StringPool() : offsets(1, 0), slots(1024, -1) {}

uint64_t StringPool::Hash(const char* p, size_t n) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(p[i]);
    h *= 1099511628211ULL;
  }
  return h ^ (h >> 29);
}

size_t StringPool::Slot(const char* p, size_t n, uint64_t h) const {
  const size_t mask = slots.size() - 1;
  size_t s = static_cast<size_t>(h) & mask;
  for (;;) {
    const int id = slots[s];
    if (id < 0) return s;
    if (hashes[id] == h && Size(id) == n && (n == 0 || std::memcmp(Data(id), p, n) == 0)) return s;
    s = (s + 1) & mask;
  }
}

void StringPool::Grow() {
  std::vector<int> next(slots.size() * 2, -1);
  const size_t mask = next.size() - 1;
  for (int id = 0; id < Count(); ++id) {
    size_t s = static_cast<size_t>(hashes[id]) & mask;
    while (next[s] >= 0) s = (s + 1) & mask;
    next[s] = id;
  }
  slots.swap(next);
}

int StringPool::Intern(const char* p, size_t n, bool* added) {
  const uint64_t h = Hash(p, n);
  size_t s = Slot(p, n, h);
  if (slots[s] >= 0) {
    if (added) *added = false;
    return slots[s];
  }
  const int id = Count();
  arena.insert(arena.end(), p, p + n);
  offsets.push_back(arena.size());
  hashes.push_back(h);
  slots[s] = id;
  if (static_cast<size_t>(Count()) * 2 > slots.size()) Grow();
  if (added) *added = true;
  return id;
}

int StringPool::Find(const char* p, size_t n) const {
  const int id = slots[Slot(p, n, Hash(p, n))];
  return id;
}

}  // namespace vantrel
