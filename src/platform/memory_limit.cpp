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

// The lower of two limits, either of which may be missing.
std::optional<std::uint64_t> lower(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
  if (!a || !b) return a ? a : b;
  return std::min(*a, *b);
}

// The process's group in the hierarchy whose line of `self` (/proc/self/cgroup) names
// `controllers` ("" for the v2 hierarchy).
std::optional<std::string> group_of(const fs::path& self, std::string_view controllers) {
  std::ifstream in(self);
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

// v2: the lowest memory.max of the group and the groups above it, the root's included:
// a container with a cgroup namespace of its own is in "/", whose limit is the root's
// (a host's root has no memory.max).
std::optional<std::uint64_t> v2_limit(const ControlGroupPaths& paths) {
  const auto group = group_of(paths.self, "");
  if (!group) return std::nullopt;
  for (const fs::path& root : paths.v2_mounts) {
    if (!fs::exists(root / "cgroup.controllers")) continue;
    fs::path at = root;
    std::optional<std::uint64_t> lowest = read_bytes(at / "memory.max");
    for (const fs::path& part : fs::path(*group).relative_path()) {
      at /= part;
      lowest = lower(lowest, read_bytes(at / "memory.max"));
    }
    return lowest;
  }
  return std::nullopt;
}

// v1: the memory controller states the limit in force, its ancestors' included.
std::optional<std::uint64_t> v1_limit(const ControlGroupPaths& paths) {
  const auto group = group_of(paths.self, "memory");
  if (!group) return std::nullopt;
  std::ifstream in(paths.v1_memory / fs::path(*group).relative_path() / "memory.stat");
  std::string key;
  std::string value;
  while (in >> key >> value) {
    if (key == "hierarchical_memory_limit") return parse_bytes(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> usable_memory_bytes() {
  return lower(physical_memory_bytes(), control_group_memory_limit({}));
}

std::optional<std::uint64_t> control_group_memory_limit(const ControlGroupPaths& paths) {
  return lower(v2_limit(paths), v1_limit(paths));
}

}  // namespace quellvox::platform
