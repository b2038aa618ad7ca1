// Interned texts: each distinct text is stored once in one growing arena
// and numbered from 0 in the order first seen; look-ups go through an
// open-addressing hash table, so adding a text allocates nothing per text.
#ifndef VANTREL_STRINGPOOL_H
#define VANTREL_STRINGPOOL_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel {

class StringPool {
 public:
  StringPool();
  // Number of the text, which is added when new (`*added` says so).
  int Intern(const char* p, size_t n, bool* added = nullptr);
  // Number of the text, or -1 when the pool lacks it.
  int Find(const char* p, size_t n) const;
  int Count() const { return static_cast<int>(offsets.size()) - 1; }
  const char* Data(int id) const { return arena.data() + offsets[id]; }
  size_t Size(int id) const { return offsets[id + 1] - offsets[id]; }

 private:
  static uint64_t Hash(const char* p, size_t n);
  size_t Slot(const char* p, size_t n, uint64_t h) const;  // slot holding the text or the empty one
  void Grow();

  std::vector<char> arena;
  std::vector<uint64_t> offsets;  // Count() + 1 entries; text i is [offsets[i], offsets[i+1])
  std::vector<uint64_t> hashes;   // hash of text i
  std::vector<int> slots;         // text number, or -1 for an empty slot
};

// Texts kept as they are, without interning: an offset and a length into
// one arena. A length of -1 stands for a missing value.
struct TextRef {
  uint64_t off = 0;
  int64_t len = -1;
  bool Missing() const { return len < 0; }
};

class TextArena {
 public:
  TextRef Add(const char* p, size_t n) {
    TextRef r;
    r.off = bytes.size();
    r.len = static_cast<int64_t>(n);
    bytes.insert(bytes.end(), p, p + n);
    return r;
  }
  const char* Data(const TextRef& r) const { return bytes.data() + r.off; }

 private:
  std::vector<char> bytes;
};

}  // namespace vantrel

#endif
