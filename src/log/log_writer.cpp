#include "log/log_writer.h"

#include "platform/os_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <mutex>

#include <unistd.h>

namespace quellvox::log {
namespace {

// Writes all of text to fd, retrying after signals and short writes; the error number of
// the first failure, or 0.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::mutex& stdout_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void write_line(std::string_view line) {
  int failure = 0;
  {
    std::lock_guard hold(stdout_lock());
    failure = write_all(STDOUT_FILENO, line);
  }
  if (failure == 0 || failure == EBADF) return;
  write_report(fmt::format("[quellvox-log] Unable to write an event to the Writer for this Subscriber! Error: {}\n\n",
                           platform::os_error_text(failure)));
}

void write_report(std::string_view text) { write_all(STDERR_FILENO, text); }

}  // namespace quellvox::log
