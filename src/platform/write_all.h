#pragma once

#include <string>
#include <string_view>

namespace quellvox::platform {

// What write_all gives when a write took none of the bytes left (no error number).
inline constexpr int kWroteNothing = -1;

// Writes every byte of data to fd, writing again after a signal and after a short write.
// 0 when all is written; otherwise the error number of the write that failed, or
// kWroteNothing.
int write_all(int fd, std::string_view data);

// The text of a write_all failure: the system's, or "failed to write whole buffer".
std::string write_failure_text(int failure);

}  // namespace quellvox::platform
