/*
 * Feeds control_group_memory_limit a fake cgroup tree: each case writes a /proc/self/cgroup text
 * and its limit files into a numbered folder, and paths_under points the function there. The cases
 * cover walking a v2 group and its ancestors, the v1 memory controller's hierarchical limit, and
 * both at once, with the lowest limit found expected, or nullopt when none applies.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory_limit.h"
#include "support/temp_home.h"

namespace quellvox::platform {
namespace {

namespace fs = std::filesystem;

// A process's control groups as files in a folder of the test's own, laid out as the
// kernel shows them: the text of /proc/self/cgroup at "self", the hierarchies under
// "sys/fs/cgroup".
ControlGroupPaths paths_under(const fs::path& root) {
  const fs::path mount = root / "sys/fs/cgroup";
  // Two places a v2 hierarchy may be mounted are given, the mount itself and its "unified" folder,
  // followed by the v1 memory controller's mount.
  return {root / "self", {mount, mount / "unified"}, mount / "memory"};
}

using ControlGroupMemoryLimit = quellvox::testing::TempHome;

// 1073741824 still fits in int, so the product does not overflow before it is stored.
constexpr std::uint64_t kGiB = 1024 * 1024 * 1024;

TEST_F(ControlGroupMemoryLimit, IsTheLowestLimitOfTheGroupAndTheGroupsAboveIt) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  const std::string v2 = "sys/fs/cgroup/";
  // A cgroup.controllers file marks the folder as a mounted v2 hierarchy.
  const std::pair<std::string, std::string> v2_mount = {v2 + "cgroup.controllers", "cpuset cpu io memory pids\n"};
  // Each v1 case appends its limit and line feed after hierarchical_memory_limit.
  const std::string v1_stat = "cache 0\nrss 0\nhierarchical_memory_limit ";
  struct Case {
    std::string name;
    std::string self;  // /proc/self/cgroup
    Files files;
    std::optional<std::uint64_t> limit;
  };
  // In the nested case the limits are root 8 GiB, a "max", a/b 2 GiB and a/b/c 4 GiB, so the
  // answer is 2147483648; "max" is no limit, a missing root file is skipped, and an empty self
  // text gives nullopt even with a root limit present.
  const std::vector<Case> cases = {
      {"v2, a cgroup namespace of its own: group / with the limit at the root",
       "0::/\n",
       {v2_mount, {v2 + "memory.max", "1073741824\n"}},
       kGiB},
      {"v2, nested: the middle group's limit is the lowest",
       "0::/a/b/c\n",
       {v2_mount, {v2 + "memory.max", "8589934592\n"}, {v2 + "a/memory.max", "max\n"},
        {v2 + "a/b/memory.max", "2147483648\n"}, {v2 + "a/b/c/memory.max", "4294967296\n"}},
       2 * kGiB},
      {"v2, nested: the root's limit is the lowest",
       "0::/a/b\n",
       {v2_mount, {v2 + "memory.max", "1073741824\n"}, {v2 + "a/memory.max", "max\n"},
        {v2 + "a/b/memory.max", "2147483648\n"}},
       kGiB},
      {"v2, a host's root has no memory.max",
       "0::/user.slice/app.scope\n",
       {v2_mount, {v2 + "user.slice/memory.max", "max\n"}, {v2 + "user.slice/app.scope/memory.max", "3000000000\n"}},
       3000000000},
      {"v2, max everywhere", "0::/a\n", {v2_mount, {v2 + "memory.max", "max\n"}, {v2 + "a/memory.max", "max\n"}},
       std::nullopt},
      {"v2, group / of a host", "0::/\n", {v2_mount}, std::nullopt},
      {"v2 mounted at unified beside v1",
       "0::/\n",
       {{v2 + "unified/cgroup.controllers", "\n"}, {v2 + "unified/memory.max", "500000000\n"}},
       500000000},
      {"v1, the memory controller's limit in force",
       "12:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n1:name=systemd:/docker/abc\n0::/docker/abc\n",
       {{v2 + "memory/docker/abc/memory.stat", v1_stat + "536870912\nhierarchical_memsw_limit 9223372036854771712\n"}},
       512 * 1024 * 1024},
      {"v1, group /", "12:memory:/\n", {{v2 + "memory/memory.stat", v1_stat + "536870912\n"}}, 512 * 1024 * 1024},
      {"v1 and v2 side by side: the lower counts",
       "12:memory:/g\n0::/g\n",
       {{v2 + "unified/cgroup.controllers", "\n"}, {v2 + "unified/g/memory.max", "700000000\n"},
        {v2 + "memory/g/memory.stat", v1_stat + "600000000\n"}},
       600000000},
      {"no control group", "", {v2_mount, {v2 + "memory.max", "1073741824\n"}}, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // A folder per case index keeps one case's files out of the next.
    const fs::path groups = root() / std::to_string(i);
    write_file(groups / "self", c.self);
    for (const auto& [file, text] : c.files) write_file(groups / file, text);
    EXPECT_EQ(control_group_memory_limit(paths_under(groups)), c.limit);
  }
}

}  // namespace
}  // namespace quellvox::platform
