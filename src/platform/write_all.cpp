/*
 * Writes a buffer with repeated write calls until all of it is out, and maps a failure to its
 * text.
 */
#include "platform/write_all.h"

#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace quellvox::platform {

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes zero bytes sets no errno, so it is reported as kWroteNothing instead of
    // being retried without end.
    if (written == 0) return kWroteNothing;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::string write_failure_text(int failure) {
  if (failure == kWroteNothing) return "failed to write whole buffer";
  return os_error_text(failure);
}

}  // namespace quellvox::platform
