/*
 * Creates a folder and any missing ancestors with POSIX mkdir, going up to the parent only when
 * mkdir reports ENOENT and retrying the folder once that parent exists; a mkdir failure still
 * counts as success when stat then finds a directory at the path.
 */
#include "config/folder_tree.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/os_error.h"

namespace quellvox::config {
namespace {

bool is_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// 0 on success (or when the folder already exists), otherwise the errno of mkdir.
int make_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0777) == 0) return 0;
  int error = errno;
  return is_folder(folder) ? 0 : error;
}

}  // namespace

Status create_folder_tree(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  int error = make_folder(folder);
  if (error == 0) return {};
  if (error != ENOENT) return Error{platform::os_error_text(error)};

  std::filesystem::path parent = folder.parent_path();
  // A root is its own parent, so the recursion stops here instead of looping.
  if (parent == folder) return Error{platform::os_error_text(error)};
  if (Status made = create_folder_tree(parent); !made) return made;

  error = make_folder(folder);
  if (error != 0) return Error{platform::os_error_text(error)};
  return {};
}

}  // namespace quellvox::config
