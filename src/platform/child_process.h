#pragma once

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

// Runs argv[0] with the arguments argv[1..] and no shell: a name without "/" is looked
// up in PATH. The child inherits the environment and the working folder, reads an
// empty standard input, and both of its outputs are captured in full. Blocks until the
// child ends, without a time limit. Fails only when the program cannot be started.
Result<ProcessOutput> run_process(const std::vector<std::string>& argv);

}  // namespace quellvox::platform
