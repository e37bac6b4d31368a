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

// One job on the pool. Its handler always runs, on the caller's executor: with the
// job's result, with the panic text when the job threw, or with the cancellation text
// when the pool dropped the job before running it.
template <class T, class Handler>
class Task {
 public:
  Task(std::function<Result<T>()> work, Handler handler)
      : id_(next_task_id()),
        work_(std::move(work)),
        handler_(std::move(handler)),
        caller_(boost::asio::make_work_guard(boost::asio::get_associated_executor(handler_))) {}

  Task(Task&& other) noexcept
      : id_(other.id_),
        work_(std::move(other.work_)),
        handler_(std::move(other.handler_)),
        caller_(std::move(other.caller_)),
        armed_(std::exchange(other.armed_, false)) {}
  Task& operator=(Task&&) = delete;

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

// Runs `work` on the pool behind `pool` and completes on the caller's own executor, so
// the calling network thread stays free while the work blocks. A job that throws or is
// dropped unrun completes with a "spawn_blocking join error: ..." error that names it
// by its task number.
template <class T, class PoolExecutor, class Token>
auto async_run_blocking(PoolExecutor pool, std::function<Result<T>()> work, Token&& token) {
  return boost::asio::async_initiate<Token, void(Result<T>)>(
      [pool](auto handler, std::function<Result<T>()> job) {
        using Handler = decltype(handler);
        boost::asio::post(pool, blocking_detail::Task<T, Handler>(std::move(job), std::move(handler)));
      },
      token, std::move(work));
}

}  // namespace quellvox::server
