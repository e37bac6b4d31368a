#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace quellvox::platform {

// The memory this process may take: the machine's physical memory, or less where the
// process's control group (cgroup v2 or v1) sets a lower limit. Nothing when neither
// is known.
std::optional<std::uint64_t> usable_memory_bytes();

// Where the process's control groups are read: the text of /proc/self/cgroup, the
// places a v2 hierarchy may be mounted (the first that is one counts) and the v1
// memory controller's mount.
struct ControlGroupPaths {
  std::filesystem::path self = "/proc/self/cgroup";
  std::vector<std::filesystem::path> v2_mounts = {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"};
  std::filesystem::path v1_memory = "/sys/fs/cgroup/memory";
};

// The lowest memory limit that the process's control groups and the groups above them
// set, as the files at `paths` state it; nothing when none sets one.
std::optional<std::uint64_t> control_group_memory_limit(const ControlGroupPaths& paths);

}  // namespace quellvox::platform
