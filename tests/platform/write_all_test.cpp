#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "platform/write_all.h"

namespace quellvox::platform {
namespace {

void ignore_signal(int) {}

// A pipe that holds one page, so that a larger write blocks with part of it written.
struct SmallPipe {
  SmallPipe() {
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    EXPECT_GT(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
  }
  ~SmallPipe() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  int ends[2] = {-1, -1};
};

TEST(WriteAll, WritesEveryByteThroughSignalsAndShortWrites) {
  // No SA_RESTART: a signal ends a blocked write early, with a short count once part of
  // it is in the pipe and with EINTR when none of it is.
  struct sigaction action {};
  action.sa_handler = ignore_signal;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  std::string data(64 * 1024, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  SmallPipe pipe;
  int result = -2;
  std::thread writer([&] {
    result = write_all(pipe.ends[1], data);
    ::close(std::exchange(pipe.ends[1], -1));  // the reader sees the end
  });
  for (int i = 0; i < 4; ++i) {
    // Pacing only: each signal should find the writer blocked on the full pipe.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::pthread_kill(writer.native_handle(), SIGUSR1);
  }
  std::string received;
  char buffer[1000];  // not a divisor of the page: the writer restarts mid-page
  for (;;) {
    const ssize_t got = ::read(pipe.ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  writer.join();
  ::sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_EQ(result, 0);
  EXPECT_TRUE(received == data) << "the bytes arrive whole and in order";
}

TEST(WriteAll, GivesTheErrorNumberOfTheWriteThatFailed) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  EXPECT_EQ(write_all(full, "x"), ENOSPC);
  ::close(full);

  const int read_only = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  EXPECT_EQ(write_all(read_only, "x"), EBADF);
  EXPECT_EQ(write_all(read_only, ""), 0) << "nothing to write is no write";
  ::close(read_only);
}

TEST(WriteAll, NamesEachFailure) {
  EXPECT_EQ(write_failure_text(ENOSPC), "No space left on device (os error 28)");
  EXPECT_EQ(write_failure_text(kWroteNothing), "failed to write whole buffer");
}

}  // namespace
}  // namespace quellvox::platform
