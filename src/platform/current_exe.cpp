#include "platform/current_exe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "platform/os_error.h"

namespace quellvox::platform {
namespace {

constexpr const char* kOwnExecutable = "/proc/self/exe";
// What the kernel appends to the name of a file that was unlinked while open or running.
constexpr std::string_view kRemovedMark = " (deleted)";

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool is_program_file(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Result<ExecutablePath> current_exe_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink(kOwnExecutable, error);
  if (error) return Error{os_error_text(error)};

  // The name may end in the mark by itself: only a name that leads elsewhere is marked.
  struct stat running {};
  struct stat named {};
  if (::stat(kOwnExecutable, &running) != 0) return Error{os_error_text(errno)};
  const std::string_view name = path.native();
  if ((::stat(path.c_str(), &named) == 0 && same_file(running, named)) || !name.ends_with(kRemovedMark)) {
    return ExecutablePath{std::move(path), false};
  }
  std::filesystem::path unmarked(name.substr(0, name.size() - kRemovedMark.size()));
  const bool removed = !is_program_file(unmarked);
  return ExecutablePath{std::move(unmarked), removed};
}

}  // namespace quellvox::platform
