#include "server/framework/blocking_pool.h"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/os_error.h"

namespace quellvox::server {

BlockingPool::BlockingPool(std::size_t max_threads, std::optional<Duration> idle_time, std::string thread_name,
                           Job when_idle)
    : max_threads_(std::max<std::size_t>(max_threads, 1)),
      idle_time_(idle_time),
      thread_name_(std::move(thread_name)),
      when_idle_(std::move(when_idle)) {}

BlockingPool::~BlockingPool() { join(); }

Status BlockingPool::post(Job job) {
  std::unique_lock lock(mutex_);
  if (!idle_.empty()) {
    std::shared_ptr<Worker> worker = std::move(idle_.back());
    idle_.pop_back();
    worker->job = std::move(job);
    worker->handed = true;
    lock.unlock();
    worker->wake.notify_one();
    return {};
  }
  if (threads_ >= max_threads_) {
    queued_.push_back(std::move(job));
    return {};
  }
  return start_thread(std::move(job));
}

Status BlockingPool::start_thread(Job first) {
  auto worker = std::make_shared<Worker>();
  worker->job = std::move(first);
  try {
    // Started under the mutex, so the handle is in the record before the thread can end.
    worker->thread = std::thread([this, worker] { serve(worker); });
    ++threads_;
    return {};
  } catch (const std::system_error& failure) {
    // A running thread takes queued jobs before it may end (next_job), so the job waits
    // for it; without one, nothing would ever run the job.
    if (threads_ > 0) {
      queued_.push_back(std::move(worker->job));
      return {};
    }
    return Error{fmt::format("OS can't spawn worker thread: {}", platform::os_error_text(failure.code()))};
  }
}

void BlockingPool::join() {
  std::unique_lock lock(mutex_);
  joining_ = true;
  for (auto& worker : idle_) worker->wake.notify_one();
  ended_.wait(lock, [&] { return threads_ == 0; });
  // The thread that ended last has joined the one before it, and so on.
  std::thread last = std::move(ended_thread_);
  lock.unlock();
  if (last.joinable()) last.join();
}

BlockingPool::Job BlockingPool::next_job(const std::shared_ptr<Worker>& worker) {
  std::unique_lock lock(mutex_);
  if (queued_.empty() && !joining_ && when_idle_) {
    // Outside the mutex: a poster meanwhile queues its job, or starts a thread for it.
    lock.unlock();
    when_idle_();
    lock.lock();
  }
  if (queued_.empty() && !joining_) {
    idle_.push_back(worker);
    const auto handed_or_joining = [&] { return worker->handed || joining_; };
    if (idle_time_) {
      worker->wake.wait_for(lock, *idle_time_, handed_or_joining);
    } else {
      worker->wake.wait(lock, handed_or_joining);
    }
    if (worker->handed) {
      worker->handed = false;
      return std::move(worker->job);
    }
    // Idle for the idle time, or the pool is joining: no poster can pick this thread now.
    std::erase(idle_, worker);
  }
  if (!queued_.empty()) {
    Job job = std::move(queued_.front());
    queued_.pop_front();
    return job;
  }
  // The thread hands its own handle on and joins the one that ended before it, so at most
  // one ended thread is left unjoined.
  --threads_;
  std::thread previous = std::exchange(ended_thread_, std::move(worker->thread));
  if (threads_ == 0) ended_.notify_all();
  lock.unlock();
  if (previous.joinable()) previous.join();
  return nullptr;
}

void BlockingPool::serve(const std::shared_ptr<Worker>& worker) {
  // A name the system refuses (too long) leaves the thread with its creator's.
  pthread_setname_np(pthread_self(), thread_name_.c_str());
  Job job = std::move(worker->job);
  while (job) {
    job();
    // What the job holds is released before the thread waits for the next.
    job = nullptr;
    job = next_job(worker);
  }
}

}  // namespace quellvox::server
