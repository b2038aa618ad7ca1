// The output sink of the file paths: the output file written beside its
// final name and renamed into place when complete, or what already sits at
// its path (a device, a FIFO, a symlink's file) written into as it stands;
// BGZF compressed on htslib's own threads. R-free: its errors are
// std::runtime_error texts naming `output`.
#ifndef VANTREL_OUTPUT_SINK_H
#define VANTREL_OUTPUT_SINK_H

#include <htslib/bgzf.h>
#include <htslib/hfile.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ErrnoText.h"
#include "PartFiles.h"

namespace vantrel {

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
  return err == EPIPE ? std::string("the reader closed the pipe (EPIPE)") : errnoText(err);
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
    throw std::runtime_error(msg);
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
    releasePart(part);
    part = -1;
    releasePipe();
  }
  void releasePipe() {
    if (pipe) restorePipeSignal();
    pipe = false;
  }
  // Flushes, closes and puts the finished file (and its index) in place
  // (OutputSink.cpp).
  void commit();
  ~OutputSink() { discard(); }
};

// Opens the output `path` ("-" for stdout), BGZF at compression `level`
// on `threads` threads with `gzip` (OutputSink.cpp; see Vantrel_sinkOpen).
OutputSink* openSink(const std::string& path, const std::string& name, bool gzip, int threads,
                     int level);

}  // namespace vantrel

#endif  // VANTREL_OUTPUT_SINK_H
