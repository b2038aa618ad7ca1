// Positioned reads of whole-line stretches of a plain file.
#include "FileStretches.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vantrel {

#ifndef _WIN32
// Reads n bytes at `at`, fewer at the end of the file.
static size_t readAt(int fd, char* p, size_t n, uint64_t at, const char* what, const std::string& path) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = pread(fd, p + done, n - done, static_cast<off_t>(at + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0)
      throw std::runtime_error(std::string(what) + " '" + path + "': read error (errno " +
                               std::to_string(errno) + ")");
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

void readLinesAt(int fd, uint64_t from, uint64_t to, std::string& t, size_t& begin,
                 const char* what, const std::string& path) {
  const uint64_t start = from > 0 ? from - 1 : 0;
  t.resize(static_cast<size_t>(to - start));
  t.resize(readAt(fd, &t[0], t.size(), start, what, path));
  if (from > 0) {
    // A line starts at `q` when byte q - 1 is a line feed: the first one in
    // [from - 1, to - 1) starts this block's lines.
    const size_t look = std::min<size_t>(t.size(), static_cast<size_t>(to - 1 - start));
    const char* lf = static_cast<const char*>(std::memchr(t.data(), '\n', look));
    if (lf == nullptr) {
      t.clear();
      return;
    }
    begin = static_cast<size_t>(lf - t.data()) + 1;
  }
  if (t.size() < to - start || (t.size() > begin && t.back() == '\n')) return;
  size_t last = t.size();
  while (last > begin && t[last - 1] != '\n') --last;
  uint64_t at = start + t.size();
  const size_t chunk = size_t(1) << 16;
  for (;;) {
    const size_t had = t.size();
    t.resize(had + chunk);
    const size_t got = readAt(fd, &t[had], chunk, at, what, path);
    t.resize(had + got);
    at += got;
    const char* lf = static_cast<const char*>(std::memchr(t.data() + had, '\n', got));
    if (lf) {
      t.resize(static_cast<size_t>(lf - t.data()) + 1);
      return;
    }
    if (got == 0 || t.size() - last > LineReader::kMaxLine) return;
  }
}
#endif

}  // namespace vantrel
