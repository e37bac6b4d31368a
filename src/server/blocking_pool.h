#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quellvox::server {

// The threads that run route handlers, each of which may wait long on a lock, a file or
// a child process. A job goes straight to an idle thread when there is one, the one that
// was busy last, and that thread alone is woken: each waits on a signal of its own, so a
// hand-over costs one wake-up. Jobs that find every thread busy wait in order.
class BlockingPool {
 public:
  using Job = std::function<void()>;

  explicit BlockingPool(std::size_t threads);
  ~BlockingPool();  // join()s
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` on one of the pool's threads; safe from any thread until join().
  void post(Job job);

  // Runs every job already posted, then ends the threads and waits for them.
  void join();

 private:
  struct Worker {
    std::condition_variable wake;
    Job job;              // handed over under the pool's mutex
    bool handed = false;  // guarded by the pool's mutex
    std::jthread thread;
  };

  void serve(Worker& worker);
  // The next job for `worker`, or none once the pool is joining and nothing is left.
  Job next_job(Worker& worker);

  std::mutex mutex_;
  std::deque<Job> queued_;        // jobs that found no idle thread
  std::vector<Worker*> idle_;     // the thread idle last at the back
  bool joining_ = false;
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace quellvox::server
