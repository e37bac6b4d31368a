/*
 * Sends finished lines to standard output and the log's own reports to standard error.
 */
#include "log/log_writer.h"

#include "platform/write_all.h"

#include <fmt/format.h>

#include <cerrno>
#include <mutex>

#include <unistd.h>

namespace quellvox::log {
namespace {

std::mutex& stdout_lock() {
  // Built on first use, then shared by all threads.
  static std::mutex lock;
  return lock;
}

}  // namespace

void write_line(std::string_view line) {
  int failure = 0;
  {
    std::lock_guard hold(stdout_lock());
    failure = platform::write_all(STDOUT_FILENO, line);
  }
  // The report is written after the lock is released; a failure of the report itself is ignored.
  if (failure == 0 || failure == EBADF) return;
  write_report(fmt::format("[quellvox-log] Unable to write an event to the Writer for this Subscriber! Error: {}\n\n",
                           platform::write_failure_text(failure)));
}

void write_report(std::string_view text) { platform::write_all(STDERR_FILENO, text); }

}  // namespace quellvox::log
