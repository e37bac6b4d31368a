/*
 * Checks that BlockingPool runs each posted job exactly once on its own threads and never on the
 * poster's thread, with no more threads than its size. Jobs that block occupy their own threads
 * without delaying others while a thread is free, and join waits for jobs still queued behind busy
 * threads. Latches hold jobs in place, and eventually() polls for effects that happen on pool
 * threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "server/blocking_pool.h"
#include "support/eventually.h"

namespace quellvox::server {
namespace {

using testing::eventually;

// Four posters times 500 jobs gives 2000 slots, one counter per job, so a lost or repeated run
// shows up as a count other than 1.
TEST(BlockingPool, RunsEveryJobOnceFromManyPostersAndJoinRunsWhatIsQueued) {
  constexpr int kPosters = 4;
  constexpr int kJobsEach = 500;
  std::vector<std::atomic<int>> runs(kPosters * kJobsEach);
  std::mutex seen_mutex;
  std::set<std::thread::id> threads_seen;
  {
    // Three threads, so at most three distinct thread ids may appear in threads_seen.
    BlockingPool pool(3);
    {
      // The posters are jthreads, so leaving this block joins them: every post has happened before
      // join is called.
      std::vector<std::jthread> posters;
      for (int poster = 0; poster < kPosters; ++poster) {
        posters.emplace_back([&, poster] {
          for (int i = 0; i < kJobsEach; ++i) {
            pool.post([&, job = poster * kJobsEach + i] {
              ++runs[job];
              std::lock_guard lock(seen_mutex);
              threads_seen.insert(std::this_thread::get_id());
            });
          }
        });
      }
    }
    pool.join();
  }
  for (std::size_t job = 0; job < runs.size(); ++job) EXPECT_EQ(runs[job], 1) << "job " << job;
  // A job never runs inline on the test's own thread.
  EXPECT_EQ(threads_seen.count(std::this_thread::get_id()), 0u);
  EXPECT_LE(threads_seen.size(), 3u);
}

// With four threads, three blocked jobs leave exactly one free thread for the job posted at 112.
TEST(BlockingPool, AJobThatBlocksHoldsUpNoOtherWhileAThreadIsIdle) {
  constexpr int kThreads = 4;
  BlockingPool pool(kThreads);
  std::latch release(1);
  std::atomic<int> blocked = 0;
  // Each blocked job holds a thread; the last thread still takes the next job at once.
  for (int i = 0; i < kThreads - 1; ++i) {
    pool.post([&] {
      ++blocked;
      release.wait();
    });
    // Each blocked job must hold its thread before the next is posted, so after the loop exactly
    // three threads are held.
    ASSERT_TRUE(eventually([&] { return blocked == i + 1; }));
  }
  std::atomic<bool> ran = false;
  pool.post([&] { ran = true; });
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
  // With every thread held, a job waits in turn and runs once one is free.
  pool.post([&] { release.wait(); });
  std::atomic<bool> queued_ran = false;
  pool.post([&] { queued_ran = true; });
  // The latch starts at 1, so this single count_down releases every job waiting on it at once.
  release.count_down();
  EXPECT_TRUE(eventually([&] { return queued_ran.load(); }));
  pool.join();
}

// One thread: started.wait() makes sure the first job holds it before the ten others are posted,
// so all ten wait in the queue. join runs on its own thread so that release can follow it, and 11
// is 1 plus 10.
TEST(BlockingPool, JoinWaitsForJobsQueuedBehindBusyThreads) {
  std::atomic<int> finished = 0;
  std::latch started(1);
  std::latch release(1);
  BlockingPool pool(1);
  pool.post([&] {
    started.count_down();
    release.wait();
    ++finished;
  });
  started.wait();
  for (int i = 0; i < 10; ++i) pool.post([&] { ++finished; });
  std::jthread joiner([&] { pool.join(); });
  release.count_down();
  joiner.join();
  EXPECT_EQ(finished, 11);
}

}  // namespace
}  // namespace quellvox::server
