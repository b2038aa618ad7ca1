// The line source and the output sink of the file path (FileStreams.cpp),
// shared with the streaming annotation of a probe file (StreamFile.cpp):
// R holds each as an external pointer.
#ifndef VANTREL_FILESTREAMS_H
#define VANTREL_FILESTREAMS_H

#include <Rcpp.h>
#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include "ProbeRules.h"
#include <htslib/kstring.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CompressedEnd.h"
#include "FileArgs.h"
#include "PartFiles.h"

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

inline void dropSource(SEXP xp) {
  delete static_cast<LineSource*>(R_ExternalPtrAddr(xp));
  R_ClearExternalPtr(xp);
}

inline LineSource* sourceOf(SEXP xp) {
  if (TYPEOF(xp) != EXTPTRSXP || !R_ExternalPtrAddr(xp)) Rcpp::stop("the input is closed");
  return static_cast<LineSource*>(R_ExternalPtrAddr(xp));
}

// The tabix index a sink writes beside its finished BGZF file.
struct SinkIndex {
  int columns[3] = {0, 0, 0};  // sequence, start, end (1-based)
  bool zeroBased = false;
  int skip = 0;
  int threads = 1;
};

// Writes the tabix index of the BGZF file `data` to `out`; 0, or -2 when
// it is not BGZF, or -1 with errno set (TabixIndex.cpp).
int writeTabix(const std::string& data, const std::string& out, const SinkIndex& how);

// The text of a write error; a reader that has closed its end of a pipe
// (EPIPE) is told in words that do not depend on the locale.
inline std::string writeErrorText(int err) {
  return err == EPIPE ? std::string("the reader closed the pipe (EPIPE)") : vantrel::errnoText(err);
}

// While a sink writes into a pipe, FIFO or socket, SIGPIPE is ignored, so a
// reader that has gone makes write() fail with EPIPE, reported as an error,
// instead of raising the signal, whose R handler jumps out of this code (and
// would run on a compressing thread). The disposition before the first such
// sink is restored when the last one closes.
inline int& pipeSinks() {
  static int n = 0;
  return n;
}
inline struct sigaction& pipeDisposition() {
  static struct sigaction old;
  return old;
}
inline bool ignorePipeSignal(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return false;
  if (pipeSinks()++ == 0) {
    struct sigaction ign;
    std::memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGPIPE, &ign, &pipeDisposition());
  }
  return true;
}
// Whether the reader of the pipe `fd` writes into has closed it (a write
// made on a compressing thread leaves no errno on this one).
inline bool readerGone(int fd) {
  if (fd < 0) return false;
  struct pollfd p = {fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR);
}
inline void restorePipeSignal() {
  if (pipeSinks() > 0 && --pipeSinks() == 0) ::sigaction(SIGPIPE, &pipeDisposition(), nullptr);
}

// The sink: the output file, or what already sits at its path.
struct OutputSink {
  std::string path;    // the final name
  std::string target;  // what the finished file is renamed over: `path`, or a symlink's file
  std::string temp;    // the file written beside it, renamed at the end; empty when written in place
  std::string name;    // as messages show it
  int fd = -1;
  int part = -1;       // its slot among the part files removed on a fatal signal
  BGZF* gz = nullptr;
  bool compressed = false;
  bool indexed = false;  // write `index` beside the finished file
  SinkIndex index;
  std::string buffer;
  bool done = false;
  bool pipe = false;  // SIGPIPE is ignored while it is open

  // The reason of a write that failed: a BGZF file written on worker
  // threads keeps it in its hFILE, since errno is the worker's.
  int gzErrno(int fallback) const {
    if (gz && gz->fp && gz->fp->has_errno) return gz->fp->has_errno;
    return fallback;
  }
  void fail(const char* what, int err) {
    if (pipe && err != EPIPE && readerGone(fd)) err = EPIPE;
    const std::string msg = "`output`: cannot " + std::string(what) + " " + name + ": " + writeErrorText(err);
    discard();
    Rcpp::stop(msg);
  }
  void writeAll(const char* p, size_t n) {
    while (n > 0) {
      const ssize_t k = ::write(fd, p, n);
      if (k < 0) {
        if (errno == EINTR) continue;
        fail("write to", errno);
      }
      p += k;
      n -= static_cast<size_t>(k);
    }
  }
  void flush() {
    if (buffer.empty()) return;
    if (gz) {
      errno = 0;
      if (bgzf_write(gz, buffer.data(), buffer.size()) < 0) fail("write to", gzErrno(errno));
    } else {
      writeAll(buffer.data(), buffer.size());
    }
    buffer.clear();
  }
  // Writes `n` bytes from `p`, after what the buffer holds.
  void write(const char* p, size_t n) {
    flush();
    if (n == 0) return;
    if (gz) {
      errno = 0;
      if (bgzf_write(gz, p, n) < 0) fail("write to", gzErrno(errno));
    } else {
      writeAll(p, n);
    }
  }
  // Closes the BGZF stream of a failed run, whatever it still holds: its
  // descriptor is pointed at /dev/null first, so that bgzf_close() (which
  // keeps its memory and threads when a write fails) frees them.
  void dropGz() {
    if (!gz) return;
    const int nul = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nul >= 0) {
      if (fd >= 0) ::dup2(nul, fd);
      ::close(nul);
    }
    gz->errcode = 0;
    if (gz->fp) gz->fp->has_errno = 0;
    bgzf_close(gz);
    gz = nullptr;
    fd = -1;
  }
  // Closes without renaming: the temporary file goes, the previous file at
  // the path stays as it was.
  void discard() {
    if (done) return;
    done = true;
    if (gz) {
      dropGz();
    } else if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
    if (!temp.empty()) ::unlink(temp.c_str());
    vantrel::releasePart(part);
    part = -1;
    releasePipe();
  }
  void releasePipe() {
    if (pipe) restorePipeSignal();
    pipe = false;
  }
  // Flushes, closes and puts the finished file (and its index) in place
  // (FileStreams.cpp).
  void commit();
  ~OutputSink() { discard(); }
};

inline void dropSink(SEXP xp) {
  delete static_cast<OutputSink*>(R_ExternalPtrAddr(xp));
  R_ClearExternalPtr(xp);
}

inline OutputSink* sinkOf(SEXP xp) {
  if (TYPEOF(xp) != EXTPTRSXP || !R_ExternalPtrAddr(xp)) Rcpp::stop("the output is closed");
  OutputSink* s = static_cast<OutputSink*>(R_ExternalPtrAddr(xp));
  if (s->done) Rcpp::stop("the output is closed");
  return s;
}

}  // namespace vantrel

#endif  // VANTREL_FILESTREAMS_H
