#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "platform/spawn_thread.h"
#include "support/pids_group.h"

namespace quellvox::platform {
namespace {

// The death tests fork (gtest's "fast" style): the child moves itself into the group the
// parent made, which the parent removes once the child is gone.
class SpawnThread : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(group_.made().ok()) << group_.made().message(); }

  // In the child: no thread can start from here on. Says why when it fails.
  void starve() {
    const Status starved = group_.starve_this_process();
    if (!starved) std::fprintf(stderr, "%s\n", starved.message().c_str());
  }

  testing::PidsGroup group_;
};

// The report names the calling thread and the place of the start, as every fatal error's does.
const char* const kReport =
    "^thread 'main' panicked at [^\n]*spawn_thread_test\\.cpp:[0-9]+:[0-9]+:\n"
    "failed to spawn thread: Resource temporarily unavailable \\(os error 11, EAGAIN\\)\n$";

TEST_F(SpawnThread, AThreadTheSystemRefusesEndsTheProcessWith101AndAReport) {
  EXPECT_EXIT(
      {
        starve();
        spawn_thread<std::thread>([] {}).join();
      },
      ::testing::ExitedWithCode(101), kReport);
  EXPECT_EXIT(
      {
        starve();
        spawn_thread<std::jthread>([] {});
      },
      ::testing::ExitedWithCode(101), kReport);
}

}  // namespace
}  // namespace quellvox::platform
