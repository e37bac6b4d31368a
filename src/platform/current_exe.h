#pragma once

#include <filesystem>

#include "common/result.h"

namespace quellvox::platform {

// The full path of the running program's executable, with every link resolved, or the
// operating system's error text.
Result<std::filesystem::path> current_exe_path();

}  // namespace quellvox::platform
