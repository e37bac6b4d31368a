#pragma once

#include "common/result.h"

namespace quellvox::platform {

// Opens /dev/null on each of standard input, output and error that the process was
// started without. A missing descriptor would otherwise go to the next file, socket or
// event the process opens, and what is meant for standard output or error would land
// there. Meant to run first thing in main, before any other descriptor is made.
Status open_missing_standard_descriptors();

}  // namespace quellvox::platform
