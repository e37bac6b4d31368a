#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/framework/blocking_pool.h"
#include "support/eventually.h"
#include "support/process_state.h"

namespace quellvox::server {
namespace {

// Posts a job the pool must take.
void post(BlockingPool& pool, BlockingPool::Job job) { ASSERT_TRUE(pool.post(std::move(job))); }

using namespace std::chrono_literals;
using testing::eventually;

// The threads this process runs now.
std::size_t process_threads() { return testing::process_thread_count(getpid()).value_or(0); }

// The name of the calling thread, as the system shows it.
std::string thread_name() {
  std::array<char, 16> name{};
  pthread_getname_np(pthread_self(), name.data(), name.size());
  return name.data();
}

TEST(BlockingPool, RunsEveryJobOnceFromManyPostersAndJoinRunsWhatIsQueuedOnItsNamedThreads) {
  constexpr int kPosters = 4;
  constexpr int kJobsEach = 500;
  constexpr std::size_t kBound = 3;
  std::vector<std::atomic<int>> runs(kPosters * kJobsEach);
  std::mutex seen_mutex;
  std::set<std::thread::id> threads_seen;
  std::set<std::string> names_seen;
  {
    BlockingPool pool(kBound, 10s, "test-pool");
    {
      std::vector<std::jthread> posters;
      for (int poster = 0; poster < kPosters; ++poster) {
        posters.emplace_back([&, poster] {
          for (int i = 0; i < kJobsEach; ++i) {
            post(pool, [&, job = poster * kJobsEach + i] {
              ++runs[job];
              std::lock_guard lock(seen_mutex);
              threads_seen.insert(std::this_thread::get_id());
              names_seen.insert(thread_name());
            });
          }
        });
      }
    }
    pool.join();
  }
  for (std::size_t job = 0; job < runs.size(); ++job) EXPECT_EQ(runs[job], 1) << "job " << job;
  EXPECT_EQ(threads_seen.count(std::this_thread::get_id()), 0u);
  EXPECT_LE(threads_seen.size(), kBound);
  EXPECT_EQ(names_seen, (std::set<std::string>{"test-pool"}));
}

// Jobs that block each hold a thread: the next job still runs at once, on a thread made
// for it, until the bound; beyond it jobs wait for a thread to come free.
TEST(BlockingPool, GrowsForJobsThatFindEveryThreadBusyUpToItsBound) {
  constexpr int kBound = 24;
  BlockingPool pool(kBound, 10s, "test-pool");
  std::latch release(1);
  std::atomic<int> blocked = 0;
  for (int i = 0; i < kBound - 1; ++i) {
    post(pool, [&] {
      ++blocked;
      release.wait();
    });
  }
  ASSERT_TRUE(eventually([&] { return blocked == kBound - 1; }));
  std::atomic<bool> ran = false;
  post(pool, [&] { ran = true; });
  EXPECT_TRUE(eventually([&] { return ran.load(); }));

  // At the bound: one more blocked job takes the last thread, and what follows waits.
  post(pool, [&] {
    ++blocked;
    release.wait();
  });
  ASSERT_TRUE(eventually([&] { return blocked == kBound; }));
  std::atomic<int> waited = 0;
  for (int i = 0; i < 5; ++i) post(pool, [&] { ++waited; });
  EXPECT_EQ(waited, 0);
  release.count_down();
  pool.join();
  EXPECT_EQ(waited, 5);
}

TEST(BlockingPool, ThreadsIdleForTheIdleTimeEndAndTheNextJobGetsANewOne) {
  constexpr int kBusy = 6;
  // ThreadSanitizer starts a helper thread with the process's first thread: it is there
  // before the count.
  std::thread([] {}).join();
  const std::size_t before = process_threads();
  BlockingPool pool(kBusy, 20ms, "test-pool");
  std::latch release(1);
  std::atomic<int> blocked = 0;
  for (int i = 0; i < kBusy; ++i) {
    post(pool, [&] {
      ++blocked;
      release.wait();
    });
  }
  ASSERT_TRUE(eventually([&] { return blocked == kBusy; }));
  EXPECT_EQ(process_threads(), before + kBusy);
  release.count_down();
  EXPECT_TRUE(eventually([&] { return process_threads() == before; }));

  std::atomic<bool> ran = false;
  post(pool, [&] { ran = true; });
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
  pool.join();
  EXPECT_EQ(process_threads(), before);
}

// The transcription lane: its one thread stays, so every job runs on the thread (and
// with the thread's own state) of the first.
TEST(BlockingPool, WithoutAnIdleTimeItsThreadServesEveryJob) {
  thread_local int marked = 0;
  BlockingPool lane(1, std::nullopt, "test-lane");
  std::vector<int> seen;
  for (int job = 1; job <= 4; ++job) {
    std::latch done(1);
    post(lane, [&, job] {
      seen.push_back(marked);
      if (job == 1) marked = 1;
      done.count_down();
    });
    done.wait();
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 1, 1}));
}

// The transcription lane gives freed memory back once it runs out of transcriptions: the
// idle work runs after the last queued job, once that job's captures are gone, and not
// between jobs that wait behind one another.
TEST(BlockingPool, RunsItsIdleWorkWhenItRunsOutOfJobsAfterTheirCapturesAreReleased) {
  std::mutex events_mutex;
  std::vector<std::string> events;
  const auto record = [&](std::string event) {
    std::lock_guard lock(events_mutex);
    events.push_back(std::move(event));
  };
  std::atomic<int> idle_runs = 0;
  BlockingPool lane(1, std::nullopt, "test-lane", [&] {
    record("idle");
    ++idle_runs;
  });
  std::latch release(1);
  std::shared_ptr<int> samples(new int(0), [&](const int* held) {
    record("samples released");
    delete held;
  });
  post(lane, [&] {
    release.wait();
    record("first");
  });
  post(lane, [&, held = samples] { record("second"); });
  // The job holds the last reference.
  samples.reset();
  release.count_down();
  ASSERT_TRUE(eventually([&] { return idle_runs == 1; }));
  post(lane, [&] { record("third"); });
  ASSERT_TRUE(eventually([&] { return idle_runs == 2; }));
  lane.join();
  EXPECT_EQ(idle_runs, 2);
  EXPECT_EQ(events, (std::vector<std::string>{"first", "second", "samples released", "idle", "third", "idle"}));
}

TEST(BlockingPool, JoinRunsJobsQueuedBehindBusyThreadsInTheOrderPosted) {
  std::atomic<int> finished = 0;
  std::vector<int> order;
  std::latch started(1);
  std::latch release(1);
  BlockingPool pool(1, 10s, "test-pool");
  post(pool, [&] {
    started.count_down();
    release.wait();
    ++finished;
  });
  started.wait();
  for (int i = 0; i < 10; ++i) {
    post(pool, [&, i] {
      order.push_back(i);
      ++finished;
    });
  }
  std::jthread joiner([&] { pool.join(); });
  release.count_down();
  joiner.join();
  EXPECT_EQ(finished, 11);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace quellvox::server
