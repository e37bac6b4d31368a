#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <fmt/format.h>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/debug_quote.h"
#include "common/result.h"

namespace quellvox::server {

namespace blocking_detail {

inline std::uint64_t next_task_id() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

inline Error join_error(std::string description) {
  return Error{fmt::format("spawn_blocking join error: {}", description)};
}

// One job on the pool. Its handler always runs, once, on the caller's executor: with the
// job's result, with the panic text when the job threw, or with the cancellation text
// when the job was destroyed before it ran.
template <class T, class Handler>
class Task {
 public:
  Task(std::function<Result<T>()> work, Handler handler)
      : id_(next_task_id()),
        work_(std::move(work)),
        handler_(std::move(handler)),
        caller_(boost::asio::make_work_guard(boost::asio::get_associated_executor(handler_))) {}

  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  ~Task() {
    if (armed_) deliver(join_error(fmt::format("task {} was cancelled", id_)));
  }

  void operator()() { deliver(run()); }

 private:
  Result<T> run() {
    try {
      return work_();
    } catch (const std::exception& panic) {
      return join_error(fmt::format("task {} panicked with message {}", id_,
                                    debug_quoted(panic.what(), EscapedCharacters::rust_debug)));
    } catch (...) {
      return join_error(fmt::format("task {} panicked", id_));
    }
  }

  void deliver(Result<T> result) {
    armed_ = false;
    boost::asio::post(caller_.get_executor(), [handler = std::move(handler_), result = std::move(result)]() mutable {
      std::move(handler)(std::move(result));
    });
    caller_.reset();
  }

  std::uint64_t id_;
  std::function<Result<T>()> work_;
  Handler handler_;
  boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>> caller_;
  bool armed_ = true;
};

}  // namespace blocking_detail

// The one way to run blocking work off a network thread: runs `work` on `pool` (a
// BlockingPool) and completes on the caller's own executor, so the calling network thread
// stays free while the work blocks. A job that throws or is dropped unrun completes with
// a "spawn_blocking join error: ..." error that names it by its task number.
template <class T, class Pool, class Token>
auto async_run_blocking(Pool& pool, std::function<Result<T>()> work, Token&& token) {
  return boost::asio::async_initiate<Token, void(Result<T>)>(
      [&pool](auto handler, std::function<Result<T>()> job) {
        using Handler = decltype(handler);
        // Shared, as the pool's jobs are copyable functions; the task ends as cancelled
        // when the pool lets go of the job without running it.
        auto task = std::make_shared<blocking_detail::Task<T, Handler>>(std::move(job), std::move(handler));
        pool.post([task] { (*task)(); });
      },
      token, std::move(work));
}

}  // namespace quellvox::server
