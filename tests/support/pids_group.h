#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "common/result.h"
#include "support/control_group.h"

namespace quellvox::testing {

// A task-limit group of its own (a pids cgroup, of cgroup v1's pids hierarchy or of
// cgroup v2's pids controller) for processes of the test: the test moves a process in,
// and from then on its threads and children count against the group's limit, so that no
// new thread of it can start, or only a few, until the limit is lifted. The destructor
// lifts the limit, moves the processes still in the group back to the test's own group
// and removes the group, whatever the test's outcome; the group of a test whose own
// process ended in it goes when the next group is made. Making a group needs root.
class PidsGroup {
 public:
  PidsGroup() : group_("pids") {}
  ~PidsGroup() {
    if (made()) (void)lift();
  }
  PidsGroup(const PidsGroup&) = delete;
  PidsGroup& operator=(const PidsGroup&) = delete;

  // Whether the group was made, or why not (no pids controller, no permission).
  const Status& made() const { return group_.made(); }

  // The file a process writes its id to to move itself in (a launcher script, say).
  std::filesystem::path procs_file() const { return group_.file("cgroup.procs"); }

  // Moves the process `pid`, all its threads with it, into the group.
  Status add(pid_t pid) { return group_.add(pid); }
  // Lets the group hold at most `tasks` tasks (threads): a thread or process that would
  // be one more cannot start (the system answers EAGAIN). Tasks already there stay, also
  // beyond the limit.
  Status limit(std::size_t tasks) { return group_.write("pids.max", std::to_string(tasks)); }
  // Limits the group to the tasks its processes hold now and `spare` more.
  Status leave_spare(std::size_t spare);
  // Moves the calling process in and lets the group start no task more: in a death
  // test's child (made by fork, so with one thread), no thread can start.
  Status starve_this_process();
  // Takes the limit away.
  Status lift() { return group_.write("pids.max", "max"); }

 private:
  ControlGroup group_;
};

}  // namespace quellvox::testing
