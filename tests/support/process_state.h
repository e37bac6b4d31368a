#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace quellvox::testing {

// Whether the process runs: not when it is gone, nor when it is a zombie waiting to be
// reaped.
bool process_runs(pid_t pid);

// The process ids written as decimal numbers at the start of `file`, up to the first
// other word.
std::vector<pid_t> pids_in(const std::filesystem::path& file);

}  // namespace quellvox::testing
