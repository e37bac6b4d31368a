/*
 * Runs jobs on a fixed set of threads. post hands a job directly to the worker idled most recently
 * and signals only that worker's condition variable; when no worker is idle, it queues the job.
 * next_job drains the queue first, so join still runs the queued jobs. Only after that does it
 * park the worker in idle_.
 */
#include "server/blocking_pool.h"

namespace quellvox::server {

BlockingPool::BlockingPool(std::size_t threads) {
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.push_back(std::make_unique<Worker>());
  // Workers sit behind unique_ptr, so the reference each thread captures stays valid. All workers
  // are created before any thread starts.
  for (auto& worker : workers_) worker->thread = std::jthread([this, &worker = *worker] { serve(worker); });
}

BlockingPool::~BlockingPool() { join(); }

void BlockingPool::post(Job job) {
  std::unique_lock lock(mutex_);
  if (idle_.empty()) {
    queued_.push_back(std::move(job));
    return;
  }
  Worker& worker = *idle_.back();
  idle_.pop_back();
  worker.job = std::move(job);
  worker.handed = true;
  lock.unlock();
  worker.wake.notify_one();
}

void BlockingPool::join() {
  {
    std::lock_guard lock(mutex_);
    joining_ = true;
  }
  for (auto& worker : workers_) worker->wake.notify_one();
  for (auto& worker : workers_) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

BlockingPool::Job BlockingPool::next_job(Worker& worker) {
  std::unique_lock lock(mutex_);
  if (!queued_.empty()) {
    Job job = std::move(queued_.front());
    queued_.pop_front();
    return job;
  }
  if (joining_) return nullptr;
  idle_.push_back(&worker);
  worker.wake.wait(lock, [&] { return worker.handed || joining_; });
  // Woken by join with no job handed over, so the thread ends.
  if (!worker.handed) return nullptr;
  worker.handed = false;
  return std::move(worker.job);
}

void BlockingPool::serve(Worker& worker) {
  while (Job job = next_job(worker)) job();
}

}  // namespace quellvox::server
