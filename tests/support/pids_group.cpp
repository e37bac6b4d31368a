/*
 * Sets a pids group's limit from its current task count, and moves the calling process in before
 * limiting it to exactly the tasks it holds.
 */
#include "support/pids_group.h"

#include <unistd.h>

#include <fstream>

namespace quellvox::testing {

Status PidsGroup::leave_spare(std::size_t spare) {
  std::ifstream current(group_.file("pids.current"));
  std::size_t held = 0;
  if (!(current >> held)) return Error{"no count in " + group_.file("pids.current").string()};
  return limit(held + spare);
}

Status PidsGroup::starve_this_process() {
  if (Status added = add(::getpid()); !added) return added;
  return leave_spare(0);
}

}  // namespace quellvox::testing
