// The line source of the file paths: one read of a path or stdin, plain,
// gzip or BGZF (told from its first bytes), whose BGZF blocks htslib
// inflates on its own threads. R-free: its errors are std::runtime_error
// texts naming the file.
#ifndef VANTREL_LINE_SOURCE_H
#define VANTREL_LINE_SOURCE_H

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/kstring.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "CompressedEnd.h"
#include "ProbeRules.h"

namespace vantrel {

// The source: one read of a path or stdin.
struct LineSource {
  BGZF* in = nullptr;
  std::string name;  // as messages show it
  kstring_t line = {0, 0, nullptr};
  double size = -1;  // bytes of a regular file, else -1
  double lines = 0;  // lines handed out so far
  bool ended = false;
  ~LineSource() {
    if (in) bgzf_close(in);
    std::free(line.s);
  }
};

// Reads the next line of `src` into src.line: its length, or -1 after the
// last line. Compressed data that end early (a BGZF file without its
// end-of-file block or cut inside a block, a gzip stream cut inside a
// member) or do not inflate are a std::runtime_error naming the file; a
// line cut off at such an end is never handed out. Each time a block is
// used up the next one is looked at, so the end is known before the last
// line is taken.
// With `most` set, a line longer than that many bytes is -4 (readLineUpTo()).
inline int nextLine(LineSource& src, size_t most = 0) {
  BGZF* in = src.in;
  const int rc = most ? vantrel::readLineUpTo(in, &src.line, most) : bgzf_getline(in, '\n', &src.line);
  if (rc == -4) return rc;
  if (!in->is_compressed && rc >= -1) return rc;
  bool atEnd = rc == -1;
  if (rc >= 0 && in->block_offset >= in->block_length) atEnd = bgzf_peek(in) == -1;
  bool damaged = false;
  const char* why = vantrel::bgzfFault(in, atEnd, &damaged);
  // htslib's worker threads drop the blocks they hold when one fails to
  // read, so the line a failed BGZF block follows is not told.
  const double after = in->errcode && !in->is_gzip ? 0 : src.lines;
  if (why && !damaged) throw std::runtime_error(vantrel::cutShort(src.name, why, after));
  if (why || rc < -1)
    throw std::runtime_error("cannot read " + src.name + " after line " +
                             std::to_string(static_cast<long long>(src.lines)) +
                             ": it is damaged or cut short");
  return rc;
}

// Opens `path` ("-" for stdin) to be read once, as it comes, BGZF
// inflated on `threads` threads; `name` is the file as messages show it
// (LineSource.cpp).
LineSource* openSource(const std::string& path, const std::string& name, int threads);

}  // namespace vantrel

#endif  // VANTREL_LINE_SOURCE_H
