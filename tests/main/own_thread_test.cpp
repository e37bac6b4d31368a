/*
 * Tests run_on_own_thread with the context thread's plan. From inside the body it reads the thread
 * identity, stack size and system name that the system actually granted. Death tests check that a
 * thread the system refuses, or a body that throws FatalError, ends the process with code 101 and
 * a panic-style message. The last test builds the generated application context from the embedded
 * assets.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <string>

#include "common/fatal_error.h"
#include "main/context_thread.h"
#include "main/own_thread.h"

namespace quellvox::app {
namespace {

class OwnThread : public ::testing::Test {
 protected:
  // The process may already run threads (ThreadSanitizer's): re-run the test in the
  // child instead of forking it.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Filled in by the body on the new thread and read only after run_on_own_thread returns.
struct SeenOnTheThread {
  bool other_thread = false;
  std::size_t stack_size = 0;
  std::string system_name;
};

// What the context thread really got from the system, asked from inside it.
TEST_F(OwnThread, TheContextThreadHasItsEightMibStackAndItsName) {
  const pthread_t caller = pthread_self();
  SeenOnTheThread seen;
  run_on_own_thread(context_thread_plan(), [&] {
    seen.other_thread = !pthread_equal(pthread_self(), caller);
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &seen.stack_size);
    pthread_attr_destroy(&attributes);
    // Sixteen bytes is the pthread name limit including the terminator, hence the later check that
    // the planned name fits in 15 characters.
    char name[16] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), name, sizeof name), 0);
    seen.system_name = name;
  });
  EXPECT_TRUE(seen.other_thread);
  // 8'388'608 bytes is 8 MiB, that is 8 × 1024 × 1024.
  EXPECT_EQ(seen.stack_size, 8'388'608u);
  EXPECT_EQ(seen.system_name, context_thread_plan().system_name);
  EXPECT_LE(context_thread_plan().system_name.size(), 15u);
}

TEST_F(OwnThread, AThreadTheSystemRefusesEndsTheProcessWith101) {
  ThreadPlan impossible = context_thread_plan();
  // 2^50 bytes is 1073741824 MiB, the figure the expected message shows.
  impossible.stack_size = std::size_t{1} << 50;  // more than the address space
  EXPECT_EXIT(run_on_own_thread(impossible, [] {}), ::testing::ExitedWithCode(101),
              "^thread 'main' panicked at [^\n]*own_thread\\.cpp:[0-9]+:[0-9]+:\n"
              "unable to create thread with 1073741824MiB stack: [^\n]+ \\(os error [0-9]+, E[A-Z]+\\)\n$");
}

TEST_F(OwnThread, AFailingBodyIsReportedByTheThreadThenByMainAndEndsWith101) {
  EXPECT_EXIT(run_on_own_thread(context_thread_plan(), [] { throw FatalError("the version is unusable"); }),
              ::testing::ExitedWithCode(101),
              "^thread 'generated-app-context-creation' panicked at [^\n]*own_thread_test\\.cpp:[0-9]+:[0-9]+:\n"
              "the version is unusable\n"
              "failed to create the generated application context: it failed during its creation\n$");
}

TEST(ContextThread, BuildsTheContextAroundTheGivenTables) {
  const app_context::AppContext context = build_generated_context_on_thread(app_context::embedded_assets());
  EXPECT_EQ(context.product_name, "Quellvox");
  EXPECT_THAT(context.assets.assets, ::testing::SizeIs(1));
}

}  // namespace
}  // namespace quellvox::app
