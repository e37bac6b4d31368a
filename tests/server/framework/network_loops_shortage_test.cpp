// The server's network threads when the system gives no thread: the start ends the
// program as a fatal error does, instead of aborting it.
#include <gtest/gtest.h>

#include <cstdio>

#include "server/framework/network_loops.h"
#include "support/pids_group.h"

namespace quellvox::server {
namespace {

// The death test forks (gtest's "fast" style): the child moves itself into the group the
// parent made, which the parent removes once the child is gone.
TEST(NetworkLoopsShortage, ALoopThreadTheSystemRefusesEndsTheProcessWith101AndAReport) {
  testing::PidsGroup group;
  ASSERT_TRUE(group.made().ok()) << group.made().message();
  EXPECT_EXIT(
      {
        const Status starved = group.starve_this_process();
        if (!starved) std::fprintf(stderr, "%s\n", starved.message().c_str());
        NetworkLoops loops;
        loops.run(3);
      },
      ::testing::ExitedWithCode(101),
      "^thread 'main' panicked at [^\n]*network_loops\\.cpp:[0-9]+:[0-9]+:\n"
      "failed to spawn thread: Resource temporarily unavailable \\(os error 11, EAGAIN\\)\n$");
}

}  // namespace
}  // namespace quellvox::server
