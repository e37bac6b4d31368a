#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"

namespace quellvox::server {

// Threads for work that blocks: a lock, a file, a child process, a transcription. A job
// goes straight to an idle thread when there is one, the one that was busy last, and that
// thread alone is woken: each waits on a signal of its own, so a hand-over costs one
// wake-up. When every thread is busy the pool starts another, up to its bound, so a job
// never waits behind jobs that wait on something else; only beyond the bound do jobs wait
// in order. A thread that stays idle for the idle time ends. A pool may have work to do
// whenever one of its threads runs out of jobs, before it waits for the next.
//
// When the system gives no thread for a job (a task limit reached, say), the job waits
// for a thread of the pool that is running; with none running, it is refused at once, so
// that no job ever waits for a thread that nobody will start.
class BlockingPool {
 public:
  using Job = std::function<void()>;
  using Duration = std::chrono::steady_clock::duration;

  // At most `max_threads` threads; each ends after `idle_time` without a job, or stays
  // once started when there is no idle time. The threads carry `thread_name` (at most 15
  // bytes, the system's limit), as ps, top and debuggers show them. A thread that finds
  // no job waiting runs `when_idle`, if given, before it waits; not while the pool joins.
  BlockingPool(std::size_t max_threads, std::optional<Duration> idle_time, std::string thread_name,
               Job when_idle = {});
  ~BlockingPool();  // join()s
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` on one of the pool's threads; safe from any thread until join(). Fails
  // with the system's error, `job` destroyed unrun, when no thread is running and none
  // could be started for it.
  Status post(Job job);

  // Runs every job already posted, then ends the threads and waits for them.
  void join();

 private:
  // One thread's record. A poster that hands it a job signals it after letting go of the
  // pool's mutex, so the record is shared: the thread may have ended by then.
  struct Worker {
    std::condition_variable wake;
    Job job;              // handed over under the pool's mutex
    bool handed = false;  // guarded by the pool's mutex
    std::thread thread;   // guarded by the pool's mutex
  };

  // Starts a thread for `first`; called with the mutex held.
  Status start_thread(Job first);
  void serve(const std::shared_ptr<Worker>& worker);
  // The next job for `worker`'s thread, or none once the thread is to end.
  Job next_job(const std::shared_ptr<Worker>& worker);

  const std::size_t max_threads_;
  const std::optional<Duration> idle_time_;
  const std::string thread_name_;
  const Job when_idle_;
  std::mutex mutex_;
  std::condition_variable ended_;                // signalled when the last thread ends
  std::deque<Job> queued_;                       // jobs that found every thread busy at the bound
  std::vector<std::shared_ptr<Worker>> idle_;    // the thread idle last at the back
  std::size_t threads_ = 0;                      // started and not yet ended
  std::thread ended_thread_;                     // the thread that ended last, not yet joined
  bool joining_ = false;
};

}  // namespace quellvox::server
