// The one way the engine runs code on worker threads: a pool of threads
// made once per run and given rounds of jobs (WorkerPool), each job's
// exception captured as text (workers never throw across a thread), every
// job done before a round ends or unwinds, and the captured error raised
// afterwards on the calling thread. On it: n jobs at once (runOnWorkers);
// the double-buffered round loop that overlaps the workers' rounds with this
// thread's work (runRounds); and the three-set loop whose reading is a job
// on the pool too (runReadRounds). Between rounds the calling thread polls
// `roundInterrupt` (set by the R boundary as the package loads to R's check
// of the user's interrupts; none in a build without R), which may throw to
// end the loop. Workers never call it.
#ifndef VANTREL_WORKERS_H
#define VANTREL_WORKERS_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CoreError.h"
#include "Errors.h"

namespace vantrel {

// Polled by the round loops on the calling thread between rounds.
inline Interrupt roundInterrupt = nullptr;


// Threads made once and reused round after round. A round is n jobs,
// job(k) for k in [0, n), taken by the threads as they come free (all at
// once when n is at most the pool's size). A job's exception is kept as the
// text of errors()[k] (a non-std exception as the round's `fallback`). A
// round that this thread leaves by an exception is ended where it was
// started (RoundEnd: its jobs not yet begun dropped, the running ones
// finished), before what its jobs use goes; the pool ends its threads when
// it goes.
class WorkerPool {
 public:
  explicit WorkerPool(size_t threads) {
    threads_.reserve(threads);
    try {
      for (size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { Loop(); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  ~WorkerPool() { Stop(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  size_t size() const { return threads_.size(); }

  // Starts a round; the one before must be over (wait()).
  void start(size_t n, std::function<void(size_t)> job, const char* fallback) {
    std::lock_guard<std::mutex> lock(m_);
    if (left_.load() != 0) fail("worker pool: a round started before the last one ended");
    job_ = std::move(job);
    fallback_ = fallback;
    errors_.assign(n, std::string());
    next_ = 0;
    count_ = n;
    left_.store(n, std::memory_order_release);
    wake_.notify_all();
  }
  // Whether jobs of the round still run or wait.
  bool running() const { return left_.load(std::memory_order_acquire) > 0; }
  // Until every job of the round is done.
  void wait() {
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [this] { return left_.load() == 0; });
  }
  // Drops the round's jobs not yet begun and waits for the running ones.
  void abandon() {
    std::unique_lock<std::mutex> lock(m_);
    if (next_ < count_) {
      left_.fetch_sub(count_ - next_);
      next_ = count_;
    }
    done_.wait(lock, [this] { return left_.load() == 0; });
  }
  // The errors of the round that ended, by job.
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || next_ < count_; });
      if (stop_) return;
      const size_t k = next_++;
      lock.unlock();
      try {
        job_(k);
      } catch (std::exception& e) {
        errors_[k] = e.what();
      } catch (...) {
        errors_[k] = fallback_;
      }
      lock.lock();
      if (left_.fetch_sub(1, std::memory_order_acq_rel) == 1) done_.notify_all();
    }
  }
  void Stop() {
    abandon();
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
      wake_.notify_all();
    }
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

  std::mutex m_;
  std::condition_variable wake_, done_;
  std::function<void(size_t)> job_;
  const char* fallback_ = "";
  std::vector<std::string> errors_;
  size_t next_ = 0, count_ = 0;  // the next job to begin, and the round's jobs (under m_)
  std::atomic<size_t> left_{0};  // jobs of the round not yet done
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Ends the pool's round when it goes out of scope, whatever leaves it: the
// round's jobs not yet begun dropped, the running ones waited for.
struct RoundEnd {
  WorkerPool& pool;
  ~RoundEnd() { pool.abandon(); }
};

// Calls job(k) for k in [0, n) on the threads of `pool`. Until they are
// all done, this thread calls meanwhile() while it returns true. The first
// error in k order fails the call as `prefix` + its text; a job that
// throws something other than a std::exception gives `fallback`.
template <class Job, class Meanwhile>
void runOnWorkers(WorkerPool& pool, size_t n, const Job& job, const Meanwhile& meanwhile,
                  const char* prefix, const char* fallback) {
  {
    const RoundEnd end{pool};
    pool.start(n, [&job](size_t k) { job(k); }, fallback);
    while (pool.running() && meanwhile()) {
    }
    pool.wait();
  }
  for (const std::string& e : pool.errors())
    if (!e.empty()) fail("%s%s", prefix, e.c_str());
}

// The same on a pool of n threads made for the call.
template <class Job, class Meanwhile>
void runOnWorkers(size_t n, const Job& job, const Meanwhile& meanwhile, const char* prefix,
                  const char* fallback) {
  WorkerPool pool(n);
  runOnWorkers(pool, n, job, meanwhile, prefix, fallback);
}

template <class Job>
void runOnWorkers(size_t n, const Job& job, const char* prefix, const char* fallback) {
  runOnWorkers(n, job, [] { return false; }, prefix, fallback);
}

// Rounds of work on blocks, two sets of them in turn, on one pool of a
// thread per block: the workers work on `current` (work(block), a job per
// block that wants() it) while this thread takes the blocks of the round
// before (take(blocks)), fills that set for the next round (fill(blocks),
// false when nothing is left), and then calls meanwhile() while it returns
// true and workers still run. A block's error is kept in its `error` text
// (a non-std exception as `fallback`) for take() to raise in block order.
// Every job is done before a round ends, also when take or fill fails; R's
// interrupts are checked between rounds.
template <class Block, class Fill, class Wants, class Work, class Take, class Meanwhile>
void runRounds(std::vector<Block>& current, std::vector<Block>& previous, const Fill& fill,
               const Wants& wants, const Work& work, const Take& take,
               const Meanwhile& meanwhile, const char* fallback) {
  std::vector<Block*> todo;
  todo.reserve(current.size());
  auto job = [&](size_t k) {
    Block& b = *todo[k];
    try {
      work(b);
    } catch (std::exception& e) {
      b.error = e.what();
    } catch (...) {
      b.error = fallback;
    }
  };
  bool more = fill(current);
  if (!more) return;
  WorkerPool pool(current.size());
  while (more) {
    {
      const RoundEnd end{pool};
      todo.clear();
      for (Block& b : current)
        if (wants(b)) todo.push_back(&b);
      pool.start(todo.size(), job, fallback);
      take(previous);
      more = fill(previous);
      while (pool.running() && meanwhile()) {
      }
      pool.wait();
    }
    poll(roundInterrupt);
    current.swap(previous);
    if (!more) take(previous);
  }
}

// Rounds of work on blocks, three sets of them in turn, the reading a job
// on the pool too: the workers work on one set (work(block), a job per block
// that wants() it) while one more worker fills the next set (fill(blocks),
// false when nothing is left) and this thread takes the set before
// (take(blocks)), which then goes to be filled. The first set is filled on
// this thread (fill(first), with `first` as it is given). A block's error is
// kept in its `error` text (a non-std exception as `fallback`) for take() to
// raise in block order; the filling's error (a non-std one as `readFallback`)
// fails the call after its round. Every job is done before a round ends,
// also when take fails; R's interrupts are checked between rounds.
template <class Block, class Fill, class Wants, class Work, class Take>
void runReadRounds(std::vector<Block>& first, const Fill& fill, const Wants& wants,
                   const Work& work, const Take& take, const char* fallback,
                   const std::string& readFallback) {
  std::vector<Block> sets[3];
  sets[0].swap(first);
  sets[1].resize(sets[0].size());
  sets[2].resize(sets[0].size());
  std::vector<Block>* working = &sets[0];  // filled, to work on
  std::vector<Block>* taking = &sets[1];   // worked on, to take
  std::vector<Block>* filling = &sets[2];  // taken, to fill
  std::vector<Block*> todo;
  todo.reserve(sets[0].size());
  bool more = fill(*working);
  std::string readError;
  // Jobs [0, todo) work on blocks; the last one fills.
  auto job = [&](size_t k) {
    if (k == todo.size()) {
      try {
        more = fill(*filling);
      } catch (std::exception& e) {
        readError = e.what();
      } catch (...) {
        readError = readFallback;
      }
      return;
    }
    Block& b = *todo[k];
    try {
      work(b);
    } catch (std::exception& e) {
      b.error = e.what();
    } catch (...) {
      b.error = fallback;
    }
  };
  if (more) {
    WorkerPool pool(sets[0].size() + 1);
    while (more) {
      {
        const RoundEnd end{pool};
        todo.clear();
        for (Block& b : *working)
          if (wants(b)) todo.push_back(&b);
        pool.start(todo.size() + 1, job, fallback);
        take(*taking);
        pool.wait();
      }
      if (!readError.empty()) fail("%s", readError.c_str());
      poll(roundInterrupt);
      std::vector<Block>* taken = taking;
      taking = working;
      working = filling;
      filling = taken;
    }
  }
  take(*taking);
}

}  // namespace vantrel

#endif  // VANTREL_WORKERS_H
