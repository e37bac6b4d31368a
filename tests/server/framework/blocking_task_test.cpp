/*
 * Tests async_run_blocking, which runs a BlockingWork job on a pool and hands its Result<int> to a
 * completion handler bound to an io_context. Run by the test thread, the io_context delivers the
 * handler there. The tests cover plain values and errors, jobs that throw, and pools that drop a
 * job or refuse it. They also cover cancellation while a job waits in the queue, which ends the
 * operation as cancelled, and while it runs, which only requests a stop. DroppingPool,
 * RefusingPool and BusyPool stand in for pool behaviour that a real pool cannot easily be made to
 * show on demand.
 */
#include "server/framework/blocking_task.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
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
  // Left empty if the handler never runs, which the tests' ASSERTs then catch.
  std::optional<Result<int>> result;
  std::thread::id thread;
};

// The pool is built and destroyed inside this call, so any thread it made is gone before the
// result is checked.
Completion run_job(BlockingWork<int> job) {
  net::io_context io;
  BlockingPool pool(1, std::nullopt, "test-pool");
  Completion done;
  async_run_blocking<int>(pool, std::move(job), net::bind_executor(io, [&](Result<int> result) {
                            done.result = std::move(result);
                            done.thread = std::this_thread::get_id();
                          }));
  // Runs the handler on this thread, and returns once io has no work left.
  io.run();
  return done;
}

TEST(AsyncRunBlocking, CompletesOnTheCallersExecutorWithTheJobsResult) {
  std::thread::id worker;
  const Completion value = run_job([&](std::stop_token) {
    worker = std::this_thread::get_id();
    return Result<int>(42);
  });
  ASSERT_TRUE(value.result && value.result->ok());
  EXPECT_EQ(value.result->value(), 42);
  // The handler runs on the test thread, through io.
  EXPECT_EQ(value.thread, std::this_thread::get_id());
  // The job itself runs on a pool thread.
  EXPECT_NE(worker, std::this_thread::get_id());

  const Completion error = run_job([](std::stop_token) { return Result<int>(Error{"No whisper model loaded"}); });
  ASSERT_TRUE(error.result && !error.result->ok());
  EXPECT_EQ(error.result->message(), "No whisper model loaded");
}

TEST(AsyncRunBlocking, AJobThatThrowsEndsAsAPanicOfItsTask) {
  // The exception text comes back quoted and escaped: the quotes, the backslash and the newline in
  // it each appear with a backslash in front.
  const Completion with_message = run_job([](std::stop_token) -> Result<int> { throw std::runtime_error("bad \"input\"\n"); });
  ASSERT_TRUE(with_message.result && !with_message.result->ok());
  EXPECT_THAT(with_message.result->message(),
              MatchesRegex(R"(spawn_blocking join error: task [0-9]+ panicked with message "bad \\"input\\"\\n")"));

  // A thrown value that is not an exception, here an int, produces the panic error with no message
  // part.
  const Completion without_message = run_job([](std::stop_token) -> Result<int> { throw 7; });
  ASSERT_TRUE(without_message.result && !without_message.result->ok());
  EXPECT_THAT(without_message.result->message(), MatchesRegex(R"(spawn_blocking join error: task [0-9]+ panicked)"));
}

// A pool that lets go of every job without running it.
struct DroppingPool {
  // Reports success but never stores or calls the job, so the job is destroyed without running.
  Status post(const std::function<void()>&) { return {}; }
};

// Even though the job never ran, the handler still gets a result: the cancelled error, delivered
// through io.
TEST(AsyncRunBlocking, AJobThePoolDropsUnrunEndsAsCancelled) {
  net::io_context io;
  std::optional<Result<int>> result;
  bool ran = false;
  {
    DroppingPool pool;
    async_run_blocking<int>(
        pool,
        [&](std::stop_token) {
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

// A pool whose one thread is kept busy until the test lets it go, so that the next job
// waits in line behind it. The busy job is let go once: by release_now(), or else at
// the end.
class BusyPool {
 public:
  // A pool that cannot take the job fails the test, which then goes on without waiting.
  BusyPool() {
    // Takes the pool's only thread and holds it until release_; started_ confirms that the thread
    // is really occupied.
    const Status posted = pool_.post([this] {
      started_.count_down();
      release_.wait();
    });
    EXPECT_TRUE(posted) << posted.message();
    // Waits only if the post succeeded, because a job that was never posted would never count
    // down.
    if (posted) started_.wait();
  }
  ~BusyPool() { release_now(); }

  BlockingPool& pool() { return pool_; }

  // Only the test's thread calls this, the destructor included.
  void release_now() {
    // A second count_down on a latch already at zero would break std::latch's precondition, so
    // released_ makes this a one-time call.
    if (released_) return;
    released_ = true;
    release_.count_down();
  }

 private:
  std::latch started_{1};
  std::latch release_{1};
  bool released_ = false;
  // Last, so that it ends its thread while the latches are still there.
  BlockingPool pool_{1, std::nullopt, "test-pool"};
};

// The job is cancelled while it waits behind BusyPool's job. Its captured shared_ptr must be freed
// during emit itself, and the cancelled result must arrive before the pool is freed.
TEST(AsyncRunBlocking, ACancelledJobThatWaitsInLineNeverRunsAndLetsGoOfWhatItHoldsAtOnce) {
  net::io_context io;
  BusyPool busy;
  net::cancellation_signal drop;
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watched = held;
  std::atomic<bool> ran = false;
  std::optional<Result<int>> result;
  async_run_blocking<int>(busy.pool(),
                          [&ran, held = std::move(held)](std::stop_token) {
                            ran = true;
                            return Result<int>(*held);
                          },
                          net::bind_cancellation_slot(drop.slot(), net::bind_executor(io, [&](Result<int> r) {
                                                        result = std::move(r);
                                                      })));
  drop.emit(net::cancellation_type::terminal);
  // Only the job held this reference, so an expired pointer means the job's captures were
  // destroyed.
  EXPECT_TRUE(watched.expired()) << "the job's captures go with the cancellation";
  io.run();
  ASSERT_TRUE(result && !result->ok()) << "the handler runs while the pool is still busy";
  EXPECT_THAT(result->message(), MatchesRegex(R"(spawn_blocking join error: task [0-9]+ was cancelled)"));
  // Release, then join, so the pool has finished all its work before checking that the cancelled
  // job never ran.
  busy.release_now();
  busy.pool().join();
  EXPECT_FALSE(ran);
}

// running.wait() makes sure the job has started before the cancellation is emitted. The
// cancellation then only sets the stop token, and the job's own 5 arrives as a success rather than
// as cancelled.
TEST(AsyncRunBlocking, ACancelledJobThatRunsIsAskedToStopAndItsResultStillComes) {
  net::io_context io;
  BlockingPool pool(1, std::nullopt, "test-pool");
  net::cancellation_signal drop;
  std::latch running(1);
  std::optional<Result<int>> result;
  async_run_blocking<int>(pool,
                          [&](std::stop_token stop) {
                            running.count_down();
                            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                            return Result<int>(5);
                          },
                          net::bind_cancellation_slot(drop.slot(), net::bind_executor(io, [&](Result<int> r) {
                                                        result = std::move(r);
                                                      })));
  running.wait();
  drop.emit(net::cancellation_type::terminal);
  io.run();
  ASSERT_TRUE(result && result->ok());
  EXPECT_EQ(result->value(), 5);
}

// A pool that never has a thread for a job.
struct RefusingPool {
  // Returns an error straight away instead of running the job.
  Status post(const std::function<void()>&) { return Error{"OS can't spawn worker thread: no threads here"}; }
};

TEST(AsyncRunBlocking, AJobThePoolRefusesEndsWithThePoolsError) {
  net::io_context io;
  RefusingPool pool;
  std::optional<Result<int>> result;
  async_run_blocking<int>(pool, [](std::stop_token) { return Result<int>(1); },
                          net::bind_executor(io, [&](Result<int> r) { result = std::move(r); }));
  io.run();
  ASSERT_TRUE(result && !result->ok());
  // The pool's error reaches the handler unchanged, without the spawn_blocking join error prefix.
  EXPECT_EQ(result->message(), "OS can't spawn worker thread: no threads here");
}

}  // namespace
}  // namespace quellvox::server
