// The one way the engine runs code on worker threads: n jobs at once, each
// job's exception captured as text (workers never throw across a thread),
// every worker joined before the call returns or unwinds, and the captured
// error raised afterwards on the calling thread; and the double-buffered
// round loop that overlaps the workers' rounds with this thread's work.
// Workers must not call the R API; this thread may, while they run.
#ifndef VANTREL_WORKERS_H
#define VANTREL_WORKERS_H

#include <Rcpp.h>

#include <atomic>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "Errors.h"

namespace vantrel {

// Joins every thread of `w` when it goes out of scope, so that no worker
// outlives the data it works on, whatever leaves the scope.
struct JoinAll {
  std::vector<std::thread>& w;
  ~JoinAll() {
    for (std::thread& t : w)
      if (t.joinable()) t.join();
  }
};

// Calls job(k) for k in [0, n) on n threads. Until they are all done, this
// thread calls meanwhile() while it returns true. The first error in k
// order fails the call as `prefix` + its text; a job that throws something
// other than a std::exception gives `fallback`.
template <class Job, class Meanwhile>
void runOnWorkers(size_t n, const Job& job, const Meanwhile& meanwhile, const char* prefix,
                  const char* fallback) {
  std::vector<std::string> errors(n);
  std::atomic<size_t> finished{0};
  {
    std::vector<std::thread> workers;
    workers.reserve(n);
    const JoinAll joiner{workers};
    for (size_t k = 0; k < n; ++k)
      workers.emplace_back([&, k] {
        try {
          job(k);
        } catch (std::exception& e) {
          errors[k] = e.what();
        } catch (...) {
          errors[k] = fallback;
        }
        finished.fetch_add(1, std::memory_order_release);
      });
    while (finished.load(std::memory_order_acquire) < n && meanwhile()) {
    }
  }
  for (const std::string& e : errors)
    if (!e.empty()) fail("%s%s", prefix, e.c_str());
}

template <class Job>
void runOnWorkers(size_t n, const Job& job, const char* prefix, const char* fallback) {
  runOnWorkers(n, job, [] { return false; }, prefix, fallback);
}

// Rounds of work on blocks, two sets of them in turn: the workers work on
// `current` (work(block), one thread per block that wants() it) while this
// thread takes the blocks of the round before (take(blocks)), fills that set
// for the next round (fill(blocks), false when nothing is left), and then
// calls meanwhile() while it returns true and workers still run. A block's
// error is kept in its `error` text (a non-std exception as `fallback`) for
// take() to raise in block order. Every worker is joined before a round
// ends, also when take or fill fails; R's interrupts are checked between
// rounds.
template <class Block, class Fill, class Wants, class Work, class Take, class Meanwhile>
void runRounds(std::vector<Block>& current, std::vector<Block>& previous, const Fill& fill,
               const Wants& wants, const Work& work, const Take& take,
               const Meanwhile& meanwhile, const char* fallback) {
  std::atomic<size_t> finished{0};
  auto run = [&](Block& b) {
    try {
      work(b);
    } catch (std::exception& e) {
      b.error = e.what();
    } catch (...) {
      b.error = fallback;
    }
    finished.fetch_add(1, std::memory_order_release);
  };
  bool more = fill(current);
  while (more) {
    {
      std::vector<std::thread> workers;
      workers.reserve(current.size());
      const JoinAll joiner{workers};
      finished.store(0);
      for (Block& b : current)
        if (wants(b)) workers.emplace_back(run, std::ref(b));
      take(previous);
      more = fill(previous);
      while (finished.load(std::memory_order_acquire) < workers.size() && meanwhile()) {
      }
    }
    Rcpp::checkUserInterrupt();
    current.swap(previous);
    if (!more) take(previous);
  }
}

}  // namespace vantrel

#endif  // VANTREL_WORKERS_H
