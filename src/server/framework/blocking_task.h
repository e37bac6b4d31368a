#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <fmt/format.h>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>

#include "common/debug_quote.h"
#include "common/result.h"

namespace quellvox::server {

// Blocking work for a pool. The stop token is requested when the caller gives up on the
// result after the work has started; work that waits long may watch it and end early.
template <class T>
using BlockingWork = std::function<Result<T>(std::stop_token)>;

namespace blocking_detail {

inline std::uint64_t next_task_id() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

inline Error join_error(std::string description) {
  return Error{fmt::format("spawn_blocking join error: {}", description)};
}

// One job on the pool. Its handler always runs, once, on the caller's executor: with the
// job's result, with the panic text when the job threw, with the pool's refusal, or with
// the cancellation text when the job was dropped before it ran. The caller drops it
// through the handler's cancellation slot: a job that has not started then never runs,
// and what it holds is released at once; one that runs is asked to stop, and its result
// still comes when it ends.
template <class T, class Handler>
class Task : public std::enable_shared_from_this<Task<T, Handler>> {
 public:
  Task(BlockingWork<T> work, Handler handler)
      : id_(next_task_id()),
        work_(std::move(work)),
        handler_(std::move(handler)),
        caller_(boost::asio::make_work_guard(boost::asio::get_associated_executor(handler_))) {}

  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  ~Task() {
    // The pool let go of the job without running it.
    if (state_.load() == State::Queued) deliver(join_error(fmt::format("task {} was cancelled", id_)));
  }

  // On the caller's executor, before the job is posted.
  void watch_cancellation() {
    auto slot = boost::asio::get_associated_cancellation_slot(handler_);
    if (!slot.is_connected()) return;
    slot.assign([task = this->weak_from_this()](boost::asio::cancellation_type) {
      if (auto alive = task.lock()) alive->drop();
    });
  }

  // On a thread of the pool.
  void operator()() {
    if (!claim(State::Running)) return;
    deliver(run());
  }

  // The pool gave the job no thread.
  void refuse(Error refusal) {
    if (claim(State::Ended)) deliver(std::move(refusal));
  }

 private:
  enum class State { Queued, Running, Ended };

  // Moves the job on from Queued; false when it had moved on already.
  bool claim(State next) {
    State queued = State::Queued;
    return state_.compare_exchange_strong(queued, next);
  }

  void drop() {
    if (claim(State::Ended)) {
      work_ = nullptr;
      deliver(join_error(fmt::format("task {} was cancelled", id_)));
    } else {
      stop_.request_stop();
    }
  }

  Result<T> run() {
    try {
      return work_(stop_.get_token());
    } catch (const std::exception& panic) {
      return join_error(fmt::format("task {} panicked with message {}", id_,
                                    debug_quoted(panic.what(), EscapedCharacters::rust_debug)));
    } catch (...) {
      return join_error(fmt::format("task {} panicked", id_));
    }
  }

  void deliver(Result<T> result) {
    boost::asio::post(caller_.get_executor(), [handler = std::move(handler_), result = std::move(result)]() mutable {
      // The operation is over: the caller's slot lets go of this task before the handler runs.
      auto slot = boost::asio::get_associated_cancellation_slot(handler);
      if (slot.is_connected()) slot.clear();
      std::move(handler)(std::move(result));
    });
    caller_.reset();
  }

  std::uint64_t id_;
  BlockingWork<T> work_;
  Handler handler_;
  boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>> caller_;
  std::atomic<State> state_{State::Queued};
  std::stop_source stop_;
};

}  // namespace blocking_detail

// The one way to run blocking work off a network thread: runs `work` on `pool` (a
// BlockingPool) and completes on the caller's own executor, so the calling network thread
// stays free while the work blocks. A job that throws or is dropped unrun completes with
// a "spawn_blocking join error: ..." error that names it by its task number; one the pool
// finds no thread for completes with the pool's error. A cancellation through the
// token's slot drops a job that has not started and asks a running one to stop.
template <class T, class Pool, class Token>
auto async_run_blocking(Pool& pool, BlockingWork<T> work, Token&& token) {
  return boost::asio::async_initiate<Token, void(Result<T>)>(
      [&pool](auto handler, BlockingWork<T> job) {
        using Handler = decltype(handler);
        // Shared, as the pool's jobs are copyable functions; the task ends as cancelled
        // when the pool lets go of the job without running it.
        auto task = std::make_shared<blocking_detail::Task<T, Handler>>(std::move(job), std::move(handler));
        task->watch_cancellation();
        if (Status posted = pool.post([task] { (*task)(); }); !posted) task->refuse(std::move(posted).error());
      },
      token, std::move(work));
}

}  // namespace quellvox::server
