// BiocParallel workers that end with the session that started them. A
// forked worker (MulticoreParam) holds copies of its session's sockets, so
// it never sees the session go; a local socket worker (SnowParam) may be
// stuck in a chunk. A worker on the session's machine runs a thread that
// looks at the session every 200 ms and ends the worker once the session
// is gone: a forked worker when its parent changes (it is given to init),
// any other when the session's process, told by its pid and start time,
// no longer runs.

#include <Rcpp.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// The start time of process `pid` in clock ticks since boot (the 22nd field
// of /proc/PID/stat), or -1 when it cannot be read or the process has
// ended (a zombie not yet reaped).
double startTicks(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return -1;
  // The command in parentheses may hold spaces: the fields after it.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  // Field 3 (state) is the first after the command; 22 is the 20th.
  for (int k = 3; k <= 22; ++k) {
    if (!(rest >> field)) return -1;
    if (k == 3 && (field == "Z" || field == "X")) return -1;
  }
  return std::strtod(field.c_str(), nullptr);
}

pid_t watcherOf = 0;  // the process whose watch runs (a fork has none)

}  // namespace

// c(pid, start time) of this process, as a worker's watch takes it (the
// start time NA where /proc is missing).
SEXP nativeProcessStamp() {
  BEGIN_RCPP
  const long pid = static_cast<long>(::getpid());
  const double start = startTicks(pid);
  return Rcpp::NumericVector::create(static_cast<double>(pid), start < 0 ? NA_REAL : start);
  END_RCPP
}

// In a worker: ends this process once the session of `stamp` (from
// Vantrel_processStamp() there, on this machine) is gone. Once per process;
// nothing in the session itself. TRUE when a watch runs.
// Ends this worker process from the watching thread: SIGTERM first, whose
// handler removes the part files this process made, then SIGKILL should
// anything keep it alive.
[[noreturn]] static void endWorker() {
  ::kill(::getpid(), SIGTERM);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (;;) {
    ::kill(::getpid(), SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

SEXP nativeWatchParent(SEXP stamp) {
  BEGIN_RCPP
  if (TYPEOF(stamp) != REALSXP || XLENGTH(stamp) != 2) Rcpp::stop("stamp: must be two numbers");
  const pid_t me = ::getpid();
  if (watcherOf == me) return Rf_ScalarLogical(TRUE);
  const double pidValue = REAL(stamp)[0], start = REAL(stamp)[1];
  if (ISNAN(pidValue) || pidValue < 1) return Rf_ScalarLogical(FALSE);
  const pid_t session = static_cast<pid_t>(pidValue);
  if (session == me) return Rf_ScalarLogical(FALSE);
  if (::getppid() == session) {
    watcherOf = me;
    std::thread([session] {
      while (::getppid() == session) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      endWorker();
    }).detach();
    return Rf_ScalarLogical(TRUE);
  }
  // Another process: the same pid and start time, or not the session
  // (another machine's pid, another pid namespace): then no watch.
  if (ISNAN(start) || startTicks(static_cast<long>(session)) != start) return Rf_ScalarLogical(FALSE);
  watcherOf = me;
  std::thread([session, start] {
    while (startTicks(static_cast<long>(session)) == start) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    endWorker();
  }).detach();
  return Rf_ScalarLogical(TRUE);
  END_RCPP
}
