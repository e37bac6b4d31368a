#pragma once

#include <string>
#include <vector>

namespace quellvox::testing {

struct CommandResult {
  int exit_code = -1;  // -1 when the command could not be run or was killed
  std::string output;  // standard output; standard error passes through to the test's
};

// Runs a program (looked up in PATH) with the given arguments and waits for it.
CommandResult run_command(const std::vector<std::string>& argv);

}  // namespace quellvox::testing
