#pragma once

#include <string_view>

namespace quellvox::log {

// Writes one finished line to standard output in a single write, under a process-wide
// lock so lines of different threads never interleave. Without a standard output the
// line is dropped silently; any other failure loses the line and is reported on
// standard error.
void write_line(std::string_view line);

// Writes text to standard error as it is, for the log output's own reports.
void write_report(std::string_view text);

}  // namespace quellvox::log
