#pragma once

#include "common/result.h"

namespace quellvox::platform {

// Raises the process's soft limit on open descriptors to its hard limit, as a server
// does: the usual soft limit (1,024) would stop the program accepting connections long
// before the system runs out. Fails with the system's error text.
Status raise_open_file_limit();

}  // namespace quellvox::platform
