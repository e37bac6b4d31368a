#pragma once

#include <filesystem>

#include "common/result.h"

namespace quellvox::platform {

// Where the running program's executable lies, with every link resolved.
struct ExecutablePath {
  std::filesystem::path path;
  // The file that runs was removed while it ran (an upgrade that replaced it, or a
  // deletion) and no program file stands at `path` now: nothing can be started from
  // there. When one does stand there, `path` names it and this is false.
  bool removed = false;
};

// The running program's executable, without the " (deleted)" that the kernel adds to
// the name of a removed one; or the operating system's error text.
Result<ExecutablePath> current_exe_path();

}  // namespace quellvox::platform
