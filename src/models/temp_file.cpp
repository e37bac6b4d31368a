#include "models/temp_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include "platform/os_error.h"
#include "platform/write_all.h"

namespace quellvox::models {
namespace {

Error last_os_error() { return Error{platform::os_error_text(errno)}; }

}  // namespace

Result<TempFile> TempFile::create(const std::filesystem::path& path) {
  // Removing first means a stale file from an earlier attempt is never appended to, and
  // nothing but a file of our own making is written.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_os_error();
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (descriptor < 0) return last_os_error();
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    Error failure = last_os_error();
    ::close(descriptor);
    return failure;
  }
  return TempFile(path, descriptor, status.st_dev, status.st_ino);
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      device_(other.device_),
      inode_(other.inode_) {}

TempFile::~TempFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

Status TempFile::write_all(const char* data, std::size_t size) {
  if (const int failure = platform::write_all(descriptor_, std::string_view(data, size)); failure != 0) {
    return Error{platform::write_failure_text(failure)};
  }
  return {};
}

Status TempFile::rename_to(const std::filesystem::path& destination) && {
  // The bytes reach the disk before the name does: after a power cut the model's name
  // holds the whole file or nothing, never a short one.
  if (::fsync(descriptor_) != 0) return last_os_error();
  // Checked while the file is open: an open file keeps its inode number even when its
  // name has been removed, but once closed, the number may go to a new file at the path.
  struct stat status {};
  if (::lstat(path_.c_str(), &status) != 0) return last_os_error();
  if (status.st_dev != device_ || status.st_ino != inode_) {
    return Error{fmt::format("{} was replaced while the download wrote it", path_.string())};
  }
  // Linux releases the descriptor even when close is interrupted.
  if (::close(std::exchange(descriptor_, -1)) != 0 && errno != EINTR) return last_os_error();
  if (std::rename(path_.c_str(), destination.c_str()) != 0) return last_os_error();
  return {};
}

}  // namespace quellvox::models
