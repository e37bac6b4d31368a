/*
 * Lifts the soft open-descriptor limit to the hard one through getrlimit and setrlimit, and turns
 * a failure of either call into the system's error text.
 */
#include "platform/open_file_limit.h"

#include <sys/resource.h>

#include <cerrno>

#include "platform/os_error.h"

namespace quellvox::platform {

Status raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return Error{os_error_text(errno)};
  // Already at the hard limit, so there is nothing to set.
  if (limit.rlim_cur == limit.rlim_max) return {};
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return Error{os_error_text(errno)};
  return {};
}

}  // namespace quellvox::platform
