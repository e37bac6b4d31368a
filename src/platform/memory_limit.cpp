#include "platform/memory_limit.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/physical_memory.h"

namespace quellvox::platform {
namespace {

namespace fs = std::filesystem;

std::optional<std::uint64_t> parse_bytes(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end == text.data()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> read_bytes(const fs::path& file) {
  std::ifstream in(file);
  std::string word;
  if (!(in >> word)) return std::nullopt;
  return parse_bytes(word);  // "max" (no limit) reads as nothing
}

// The process's group in the hierarchy whose /proc/self/cgroup line names `controllers`
// ("" for the v2 hierarchy).
std::optional<std::string> group_of(std::string_view controllers) {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string_view names = std::string_view(line).substr(first + 1, second - first - 1);
    if (names == controllers || (!controllers.empty() && names.find(controllers) != std::string_view::npos)) {
      return line.substr(second + 1);
    }
  }
  return std::nullopt;
}

// v2: the lowest memory.max of the group and the groups above it.
std::optional<std::uint64_t> v2_limit() {
  const auto group = group_of("");
  if (!group) return std::nullopt;
  for (const char* mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
    const fs::path root(mount);
    if (!fs::exists(root / "cgroup.controllers")) continue;
    std::optional<std::uint64_t> lowest;
    fs::path at = root;
    for (const fs::path& part : fs::path(*group).relative_path()) {
      at /= part;
      if (const auto limit = read_bytes(at / "memory.max")) lowest = std::min(lowest.value_or(*limit), *limit);
    }
    return lowest;
  }
  return std::nullopt;
}

// v1: the memory controller states the limit in force, its ancestors' included.
std::optional<std::uint64_t> v1_limit() {
  const auto group = group_of("memory");
  if (!group) return std::nullopt;
  std::ifstream in(fs::path("/sys/fs/cgroup/memory") / fs::path(*group).relative_path() / "memory.stat");
  std::string key;
  std::string value;
  while (in >> key >> value) {
    if (key == "hierarchical_memory_limit") return parse_bytes(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> usable_memory_bytes() {
  std::optional<std::uint64_t> usable = physical_memory_bytes();
  for (const auto limit : {v2_limit(), v1_limit()}) {
    if (limit) usable = std::min(usable.value_or(*limit), *limit);
  }
  return usable;
}

}  // namespace quellvox::platform
