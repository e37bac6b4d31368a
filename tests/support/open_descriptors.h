#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>

namespace quellvox::testing {

// How many descriptors the process holds open now (its sockets among them), as
// /proc/PID/fd lists them; nothing when it is not there.
std::optional<std::size_t> open_descriptor_count(pid_t pid);

}  // namespace quellvox::testing
