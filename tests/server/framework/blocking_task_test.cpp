#include "server/framework/blocking_task.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>

#include "server/framework/blocking_pool.h"

namespace quellvox::server {
namespace {

namespace net = boost::asio;
using ::testing::MatchesRegex;

// Runs one job on a pool of its own and waits for its completion on `io`, which the
// test thread runs.
struct Completion {
  std::optional<Result<int>> result;
  std::thread::id thread;
};

Completion run_job(std::function<Result<int>()> job) {
  net::io_context io;
  BlockingPool pool(1, std::nullopt, "test-pool");
  Completion done;
  async_run_blocking<int>(pool, std::move(job), net::bind_executor(io, [&](Result<int> result) {
                            done.result = std::move(result);
                            done.thread = std::this_thread::get_id();
                          }));
  io.run();
  return done;
}

TEST(AsyncRunBlocking, CompletesOnTheCallersExecutorWithTheJobsResult) {
  std::thread::id worker;
  const Completion value = run_job([&] {
    worker = std::this_thread::get_id();
    return Result<int>(42);
  });
  ASSERT_TRUE(value.result && value.result->ok());
  EXPECT_EQ(value.result->value(), 42);
  EXPECT_EQ(value.thread, std::this_thread::get_id());
  EXPECT_NE(worker, std::this_thread::get_id());

  const Completion error = run_job([] { return Result<int>(Error{"No whisper model loaded"}); });
  ASSERT_TRUE(error.result && !error.result->ok());
  EXPECT_EQ(error.result->message(), "No whisper model loaded");
}

TEST(AsyncRunBlocking, AJobThatThrowsEndsAsAPanicOfItsTask) {
  const Completion with_message = run_job([]() -> Result<int> { throw std::runtime_error("bad \"input\"\n"); });
  ASSERT_TRUE(with_message.result && !with_message.result->ok());
  EXPECT_THAT(with_message.result->message(),
              MatchesRegex(R"(spawn_blocking join error: task [0-9]+ panicked with message "bad \\"input\\"\\n")"));

  const Completion without_message = run_job([]() -> Result<int> { throw 7; });
  ASSERT_TRUE(without_message.result && !without_message.result->ok());
  EXPECT_THAT(without_message.result->message(), MatchesRegex(R"(spawn_blocking join error: task [0-9]+ panicked)"));
}

// A pool that lets go of every job without running it.
struct DroppingPool {
  void post(const std::function<void()>&) {}
};

TEST(AsyncRunBlocking, AJobThePoolDropsUnrunEndsAsCancelled) {
  net::io_context io;
  std::optional<Result<int>> result;
  bool ran = false;
  {
    DroppingPool pool;
    async_run_blocking<int>(
        pool,
        [&] {
          ran = true;
          return Result<int>(1);
        },
        net::bind_executor(io, [&](Result<int> r) { result = std::move(r); }));
  }
  io.run();
  EXPECT_FALSE(ran);
  ASSERT_TRUE(result && !result->ok());
  EXPECT_THAT(result->message(), MatchesRegex(R"(spawn_blocking join error: task [0-9]+ was cancelled)"));
}

}  // namespace
}  // namespace quellvox::server
