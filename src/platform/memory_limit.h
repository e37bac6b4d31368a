#pragma once

#include <cstdint>
#include <optional>

namespace quellvox::platform {

// The memory this process may take: the machine's physical memory, or less where the
// process's control group (cgroup v2 or v1) sets a lower limit. Nothing when neither
// is known.
std::optional<std::uint64_t> usable_memory_bytes();

}  // namespace quellvox::platform
