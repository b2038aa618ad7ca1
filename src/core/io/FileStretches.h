// Reading a plain file in stretches of whole lines on worker threads: the
// lines of a stretch as LineReader would hand them out, and the positioned
// reads (the workers themselves are run by Workers.h).
#ifndef VANTREL_FILESTRETCHES_H
#define VANTREL_FILESTRETCHES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "LineReader.h"
#include "Workers.h"

namespace vantrel {

// The lines of a block, as LineReader hands out the lines of a file: each
// ends at a line feed, less one carriage return before it. Counts them, and
// stops at one longer than LineReader's cap.
struct BlockLines {
  struct TooLong {
    size_t line;
  };
  const std::string& text;
  size_t pos;
  size_t count = 0;
  bool Next(const char*& line, size_t& n) {
    if (pos >= text.size()) return false;
    line = text.data() + pos;
    const char* lf = static_cast<const char*>(std::memchr(line, '\n', text.size() - pos));
    n = lf ? static_cast<size_t>(lf - line) : text.size() - pos;
    pos += n + 1;
    ++count;
    if (n > LineReader::kMaxLine) throw TooLong{count};
    if (lf && n > 0 && line[n - 1] == '\r') --n;
    return true;
  }
};

#ifndef _WIN32
// The lines that start in bytes [from, to) of the plain file open as `fd`,
// into `t` from `begin` on: the bytes from from - 1 on are read, up to the
// first line start; the last line is completed past `to` (up to the cap,
// beyond which it is left long, for BlockLines to stop at). Read errors
// throw std::runtime_error naming the file as `what` 'path'.
void readLinesAt(int fd, uint64_t from, uint64_t to, std::string& t, size_t& begin,
                 const char* what, const std::string& path);
#endif

}  // namespace vantrel

#endif
