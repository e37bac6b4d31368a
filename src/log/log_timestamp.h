#pragma once

#include <chrono>
#include <string>

namespace quellvox::log {

using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

// The current system time, cut to whole microseconds.
Timestamp now();

// Appends the time in UTC as "2025-03-04T05:06:07.089012Z". A year above 9999 gets a
// leading "+"; a year before 0 keeps its minus sign and is padded to five characters.
void append_timestamp(std::string& out, Timestamp time);

}  // namespace quellvox::log
