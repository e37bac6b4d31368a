/*
 * Holds a folder descriptor opened with O_PATH, which allows lookups relative to it but no
 * reading, and answers each presence question with fstatat on it.
 */
#include "platform/open_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>

namespace quellvox::platform {

OpenFolder::OpenFolder(const std::filesystem::path& folder) noexcept
    : descriptor_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

OpenFolder::~OpenFolder() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool OpenFolder::has(std::string_view name) const noexcept {
  std::array<char, PATH_MAX> terminated;
  // A name of PATH_MAX bytes or more leaves no room for the terminator, so it counts as absent.
  if (descriptor_ < 0 || name.empty() || name.size() >= terminated.size()) return false;
  std::memcpy(terminated.data(), name.data(), name.size());
  terminated[name.size()] = '\0';
  struct stat info {};
  return ::fstatat(descriptor_, terminated.data(), &info, 0) == 0;
}

}  // namespace quellvox::platform
