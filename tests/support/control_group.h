#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quellvox::testing {

// A control group of its own for processes of the test, in the cgroup hierarchy that
// offers `controller` ("memory", say): cgroup v1's hierarchy of that controller, or
// cgroup v2's when it offers the controller. The test moves a process in and sets the
// group's limits through its files; from then on what the process takes is counted
// against them. The destructor moves the processes still in the group back to the
// test's own group and removes the group, whatever the test's outcome; the group of a
// test whose own process ended in it goes when the next group is made. Making a group
// needs root.
class ControlGroup {
 public:
  explicit ControlGroup(std::string controller);
  ~ControlGroup();
  ControlGroup(const ControlGroup&) = delete;
  ControlGroup& operator=(const ControlGroup&) = delete;

  // Whether the group was made, or why not (no such controller, no permission).
  const Status& made() const { return made_; }
  // Whether the group is cgroup v2's, whose files are named otherwise than v1's
  // ("memory.max" for v1's "memory.limit_in_bytes").
  bool unified() const { return unified_; }

  // The group's file `name`.
  std::filesystem::path file(std::string_view name) const { return group_ / name; }

  // Moves the process `pid`, all its threads with it, into the group.
  Status add(pid_t pid);
  // Writes `text` to the group's file `name` in one write, as cgroup files take it.
  Status write(std::string_view name, std::string_view text);

 private:
  Status made_;
  bool unified_ = false;
  std::filesystem::path group_;   // the group's folder
  std::filesystem::path origin_;  // the folder of the group the test runs in
};

}  // namespace quellvox::testing
