/*
 * Existence is a single stat call, so a dangling link counts as absent.
 */
#include "platform/file_status.h"

#include <sys/stat.h>

namespace quellvox::platform {

bool path_exists(const std::filesystem::path& path) noexcept {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace quellvox::platform
