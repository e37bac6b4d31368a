#include "platform/current_exe.h"

#include <system_error>

#include "platform/os_error.h"

namespace quellvox::platform {

Result<std::filesystem::path> current_exe_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error{os_error_text(error)};
  return path;
}

}  // namespace quellvox::platform
