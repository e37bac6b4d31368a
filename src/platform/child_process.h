#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace quellvox::platform {

// What a finished child process left behind.
struct ProcessOutput {
  std::optional<int> exit_code;  // absent when a signal ended the process
  std::string standard_output;
  std::string standard_error;
};

// The most a run keeps of each output: far more than any tool this program asks writes.
inline constexpr std::size_t kOutputBound = std::size_t{64} << 20;

// Runs argv[0] with the arguments argv[1..] and no shell: a name without "/" is looked
// up in PATH. The child inherits the environment and the working folder, reads an
// empty standard input, and both of its outputs are captured in full, up to
// kOutputBound bytes each. It leads a process group of its own, which holds whatever it
// starts.
//
// Blocks until the child has ended and its outputs are closed. When that takes longer
// than `time_limit`, or an output grows past kOutputBound, the whole process group is
// killed and the run fails. Fails also when the program cannot be started.
Result<ProcessOutput> run_process(const std::vector<std::string>& argv, std::chrono::milliseconds time_limit);

// Kills the process groups of every run_process still waiting, for the program's exit:
// nothing it started outlives it. The waiting runs then end as for any killed child.
void end_running_processes();

}  // namespace quellvox::platform
