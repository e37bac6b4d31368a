#include "platform/standard_descriptors.h"

#include "platform/os_error.h"

#include <fmt/format.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace quellvox::platform {

Status open_missing_standard_descriptors() {
  constexpr const char* kNames[] = {"standard input", "standard output", "standard error"};
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The descriptors below this one are open by now, so open() gives exactly this one.
    if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) == -1) {
      return Error{fmt::format("Unable to open /dev/null for {}: {}", kNames[fd], os_error_text(errno))};
    }
  }
  return {};
}

}  // namespace quellvox::platform
