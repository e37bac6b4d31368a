#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quellvox::testing {

// Whether the process runs: not when it is gone, nor when it is a zombie waiting to be
// reaped.
bool process_runs(pid_t pid);

// A memory figure of the process in bytes, as /proc/PID/status gives it in kB:
// "VmRSS" (resident now) or "VmHWM" (the most it has been resident). Nothing when the
// process or the field is not there.
std::optional<std::uint64_t> process_memory_bytes(pid_t pid, std::string_view field);

// How many threads the process runs now, or only those that carry `name` (as ps shows
// them); nothing when the process is not there.
std::optional<std::size_t> process_thread_count(pid_t pid, std::optional<std::string_view> name = std::nullopt);

// How many descriptors the process holds open now (its sockets among them), as
// /proc/PID/fd lists them; nothing when it is not there.
std::optional<std::size_t> open_descriptor_count(pid_t pid);

// The process ids written as decimal numbers at the start of `file`, up to the first
// other word.
std::vector<pid_t> pids_in(const std::filesystem::path& file);

}  // namespace quellvox::testing
