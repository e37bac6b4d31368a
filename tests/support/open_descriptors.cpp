/*
 * Counts the entries of /proc/PID/fd with a non-throwing directory iterator, giving nothing when
 * the folder cannot be opened or fails partway through.
 */
#include "support/open_descriptors.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace quellvox::testing {

std::optional<std::size_t> open_descriptor_count(pid_t pid) {
  std::error_code error;
  std::filesystem::directory_iterator descriptors("/proc/" + std::to_string(pid) + "/fd", error);
  if (error) return std::nullopt;
  std::size_t count = 0;
  for (auto it = descriptors; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    ++count;
  }
  return count;
}

}  // namespace quellvox::testing
