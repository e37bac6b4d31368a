#pragma once

#include "common/result.h"

namespace quellvox::log {

// Sets up the process-wide log output from QUELLVOX_LOG and NO_COLOR, read once here;
// a bad filter value is reported on standard error. Also makes the process ignore
// SIGPIPE, so that a closed pipe on standard output fails the write instead of ending
// the program. Meant to be called once, first thing in main: a second call fails with
// "Unable to install global subscriber: ...".
Status install_log_output();

}  // namespace quellvox::log
