#pragma once

#include <string_view>

#include "common/source_place.h"

namespace quellvox {

// The runtime's report of a fatal error, written straight to standard error (never
// through the log output), and the end of the process that follows it with exit code 101.

// Writes "thread '<thread>' panicked at <file>:<line>:<column>:\n<message>\n".
void report_failure(std::string_view thread, const SourcePlace& where, std::string_view message);

// Flushes standard output and ends the process at once with exit code 101: no destructor
// and no exit handler runs.
[[noreturn]] void end_after_failure();

// A fatal error of the calling thread: its report, then the end of the process. The
// report names the thread "main" on the process's main thread, any other by the name the
// system keeps for it.
[[noreturn]] void fail_fatally(std::string_view message, SourcePlace where = SourcePlace::current());

}  // namespace quellvox
