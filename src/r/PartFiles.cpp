// The table of open part files and the signal handlers that remove them.
// A handler does only what is safe in one: it reads the table (fixed
// arrays and lock-free atomics), unlink()s the files this process holds,
// puts back the default action and raises the signal again, so that the
// process ends as the signal says (a shell sees 128 + its number).

#include <Rcpp.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "FileArgs.h"
#include "PartFiles.h"

namespace {

const int kSlots = 64;
const size_t kPathBytes = 4096;

char partPath[kSlots][kPathBytes];
pid_t partOwner[kSlots];
// 0 free, 1 being filled, 2 held.
std::atomic<int> partState[kSlots];

bool handlersInstalled = false;
bool interruptHeld = false;
struct sigaction interruptBefore;

void removeHeldParts() {
  // A forked child (a BiocParallel worker) inherits the table: only the
  // process that made a file removes it.
  const pid_t me = ::getpid();
  for (int i = 0; i < kSlots; ++i) {
    if (partState[i].load() == 2 && partOwner[i] == me) ::unlink(partPath[i]);
  }
}

extern "C" void onFatalSignal(int sig) {
  const int saved = errno;
  removeHeldParts();
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  // Blocked while this handler runs: delivered, now with the default
  // action, as it returns.
  ::raise(sig);
  errno = saved;
}

void installOne(int sig) {
  struct sigaction before;
  if (::sigaction(sig, nullptr, &before) != 0) return;
  // A signal ignored, or handled by someone else, is left as it is.
  if ((before.sa_flags & SA_SIGINFO) || before.sa_handler != SIG_DFL) return;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onFatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
}

void installHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  installOne(SIGTERM);
  installOne(SIGHUP);
}

}  // namespace

namespace vantrel {

int holdPart(const std::string& path) {
  if (path.size() >= kPathBytes) return -1;
  installHandlers();
  for (int i = 0; i < kSlots; ++i) {
    int expect = 0;
    if (!partState[i].compare_exchange_strong(expect, 1)) continue;
    std::memcpy(partPath[i], path.c_str(), path.size() + 1);
    partOwner[i] = ::getpid();
    partState[i].store(2);
    return i;
  }
  return -1;
}

void releasePart(int slot) {
  if (slot >= 0 && slot < kSlots) partState[slot].store(0);
}

std::string linkTarget(const std::string& path) {
  std::string at = path;
  std::vector<char> buf(kPathBytes);
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    const ssize_t n = ::readlink(at.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0) return at;
    const std::string to(buf.data(), static_cast<size_t>(n));
    if (to[0] == '/') {
      at = to;
    } else {
      const size_t slash = at.find_last_of('/');
      at = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + to;
    }
  }
  return at;
}

int openPartBeside(const std::string& target, std::string* temp) {
  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string t = dir + "." + base + ".part-" + std::to_string(static_cast<long>(::getpid())) + "-XXXXXX";
  std::vector<char> tmpl(t.begin(), t.end());
  tmpl.push_back('\0');
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return -1;
  *temp = tmpl.data();
  // mkstemp() makes the file private; the finished one gets the mode a new
  // file gets, or that of the file it replaces.
  struct stat st;
  mode_t mode;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp->c_str());
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace vantrel

// With `on`, SIGINT too removes the part files and ends the process by its
// default action (the command line, where Ctrl-C ends the run as it ends
// any other program); without it, SIGINT is R's interrupt again, which
// ends a run with an R error and removes its part file on the way out.
SEXP nativePartSignals(SEXP on) {
  BEGIN_RCPP
  const bool want = Rf_asLogical(on) == TRUE;
  if (want && !interruptHeld) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &sa, &interruptBefore) == 0) interruptHeld = true;
    installHandlers();
  } else if (!want && interruptHeld) {
    ::sigaction(SIGINT, &interruptBefore, nullptr);
    interruptHeld = false;
  }
  return Rf_ScalarLogical(interruptHeld);
  END_RCPP
}

namespace {

// A part file made for R's own writers (saveRDS()): held, and removed
// when its handle is collected unrenamed.
struct RPart {
  std::string target, temp;
  int slot = -1;
  bool done = false;
  void drop() {
    if (done) return;
    done = true;
    ::unlink(temp.c_str());
    vantrel::releasePart(slot);
  }
};

void dropRPart(SEXP xp) {
  RPart* p = static_cast<RPart*>(R_ExternalPtrAddr(xp));
  if (!p) return;
  p->drop();
  delete p;
  R_ClearExternalPtr(xp);
}

RPart* rPartOf(SEXP xp) {
  if (TYPEOF(xp) != EXTPTRSXP || !R_ExternalPtrAddr(xp)) Rcpp::stop("the part file is closed");
  return static_cast<RPart*>(R_ExternalPtrAddr(xp));
}

}  // namespace

// A part file beside the file `path` leads to (through symlinks), for R
// to write: list(handle, its path). `arg` names the argument in messages.
SEXP nativePartOpen(SEXP path, SEXP arg) {
  BEGIN_RCPP
  const std::string p = vantrel::oneText(path, "path");
  const std::string a = vantrel::oneText(arg, "arg");
  RPart* part = new RPart();
  part->target = vantrel::linkTarget(p);
  const int fd = vantrel::openPartBeside(part->target, &part->temp);
  if (fd < 0) {
    const int err = errno;
    delete part;
    Rcpp::stop("`" + a + "`: cannot write beside " + p + ": " + vantrel::errnoText(err));
  }
  ::close(fd);
  part->slot = vantrel::holdPart(part->temp);
  SEXP xp = PROTECT(R_MakeExternalPtr(part, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(xp, dropRPart, TRUE);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(out, 0, xp);
  SET_VECTOR_ELT(out, 1, Rf_mkString(part->temp.c_str()));
  UNPROTECT(2);
  return out;
  END_RCPP
}

// Ends a part file: with `commit`, syncs it and renames it over its
// target; else removes it.
SEXP nativePartClose(SEXP xp, SEXP commit, SEXP arg) {
  BEGIN_RCPP
  if (TYPEOF(xp) != EXTPTRSXP || !R_ExternalPtrAddr(xp)) return R_NilValue;
  RPart* part = rPartOf(xp);
  if (part->done) return R_NilValue;
  if (Rf_asLogical(commit) != TRUE) {
    part->drop();
    return R_NilValue;
  }
  const std::string a = vantrel::oneText(arg, "arg");
  int err = 0;
  const int fd = ::open(part->temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
  } else {
    if (::fsync(fd) != 0 && errno != EINVAL) err = errno;
    ::close(fd);
  }
  if (!err && std::rename(part->temp.c_str(), part->target.c_str()) != 0) err = errno;
  if (err) {
    part->drop();
    Rcpp::stop("`" + a + "`: cannot put the finished file at " + part->target + ": " +
               vantrel::errnoText(err));
  }
  part->done = true;
  vantrel::releasePart(part->slot);
  return R_NilValue;
  END_RCPP
}

// TRUE when the file `path` is one whole gzip stream: it inflates to its
// end (R's gzfile() connections do not report a write that fails as they
// close, which leaves a stream without its last block).
SEXP nativeGzipComplete(SEXP path) {
  BEGIN_RCPP
  const std::string p = vantrel::oneText(path, "path");
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Rf_ScalarLogical(FALSE);
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit2(&z, 15 + 32) != Z_OK) {
    ::close(fd);
    return Rf_ScalarLogical(FALSE);
  }
  std::vector<unsigned char> in(1 << 20), out(1 << 20);
  int rc = Z_OK;
  bool ok = false;
  for (;;) {
    const ssize_t n = ::read(fd, in.data(), in.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(n);
    while (z.avail_in > 0) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ok = true;
        // Another member may follow.
        if (z.avail_in > 0 && inflateReset(&z) == Z_OK) {
          ok = false;
          continue;
        }
        break;
      }
      if (rc != Z_OK) break;
    }
    if (rc != Z_OK && rc != Z_STREAM_END) {
      ok = false;
      break;
    }
  }
  inflateEnd(&z);
  ::close(fd);
  return Rf_ScalarLogical(ok);
  END_RCPP
}
