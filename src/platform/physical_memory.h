#pragma once

#include <cstdint>
#include <optional>

namespace quellvox::platform {

// The machine's physical memory in bytes, as the system reports it; nothing when it
// reports nothing.
std::optional<std::uint64_t> physical_memory_bytes();

}  // namespace quellvox::platform
