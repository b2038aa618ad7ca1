// The line source and the output sink of the file path (FileStreams.cpp),
// shared with the streaming annotation of a probe file (StreamFile.cpp):
// R holds each as an external pointer.
#ifndef VANTREL_FILESTREAMS_H
#define VANTREL_FILESTREAMS_H

#include <Rcpp.h>
#include <htslib/bgzf.h>
#include <htslib/kstring.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileArgs.h"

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

inline void dropSource(SEXP xp) {
  delete static_cast<LineSource*>(R_ExternalPtrAddr(xp));
  R_ClearExternalPtr(xp);
}

inline LineSource* sourceOf(SEXP xp) {
  if (TYPEOF(xp) != EXTPTRSXP || !R_ExternalPtrAddr(xp)) Rcpp::stop("the input is closed");
  return static_cast<LineSource*>(R_ExternalPtrAddr(xp));
}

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
  std::string path;  // the final name
  std::string temp;  // the file written beside it, renamed at the end; empty when written in place
  std::string name;  // as messages show it
  int fd = -1;
  BGZF* gz = nullptr;
  std::string buffer;
  bool done = false;
  bool pipe = false;  // SIGPIPE is ignored while it is open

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
      if (bgzf_write(gz, buffer.data(), buffer.size()) < 0) fail("write to", errno);
    } else {
      writeAll(buffer.data(), buffer.size());
    }
    buffer.clear();
  }
  // Closes without renaming: the temporary file goes, the previous file at
  // the path stays as it was.
  void discard() {
    if (done) return;
    done = true;
    if (gz) {
      bgzf_close(gz);
      gz = nullptr;
      fd = -1;
    } else if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
    if (!temp.empty()) ::unlink(temp.c_str());
    releasePipe();
  }
  void releasePipe() {
    if (pipe) restorePipeSignal();
    pipe = false;
  }
  void commit() {
    flush();
    done = true;
    int rc = 0, err = 0;
    if (gz) {
      const int peer = pipe ? ::dup(fd) : -1;  // to ask about the reader once closed
      errno = 0;
      rc = bgzf_close(gz);
      err = errno;
      if (rc != 0 && err != EPIPE && readerGone(peer)) err = EPIPE;
      if (peer >= 0) ::close(peer);
      gz = nullptr;
      fd = -1;
    } else if (fd >= 0) {
      if (!temp.empty() && ::fsync(fd) != 0 && errno != EINVAL) {
        rc = -1;
        err = errno;
      }
      if (::close(fd) != 0 && rc == 0) {
        rc = -1;
        err = errno;
      }
      fd = -1;
    }
    releasePipe();
    if (rc != 0) {
      if (!temp.empty()) ::unlink(temp.c_str());
      Rcpp::stop("`output`: cannot write to " + name + ": " + writeErrorText(err));
    }
    if (!temp.empty() && std::rename(temp.c_str(), path.c_str()) != 0) {
      err = errno;
      ::unlink(temp.c_str());
      Rcpp::stop("`output`: cannot put the finished file at " + name + ": " + vantrel::errnoText(err));
    }
  }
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
