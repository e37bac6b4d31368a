#include "platform/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "platform/os_error.h"
#include "platform/write_all.h"

namespace quellvox::platform {
namespace {

// A file name beside the target that no other write, in this process or another, is
// using at the same time.
std::filesystem::path temporary_name(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  return target.parent_path() /
         fmt::format(".{}.{}-{}.tmp", target.filename().string(), ::getpid(), counter.fetch_add(1));
}

}  // namespace

Status replace_file(const std::filesystem::path& target, std::string_view text) {
  std::filesystem::path temporary;
  int fd = -1;
  do {
    temporary = temporary_name(target);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EEXIST);
  if (fd < 0) return Error{os_error_text(errno)};

  int error = write_all(fd, text);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return Error{write_failure_text(error)};
  }
  return {};
}

}  // namespace quellvox::platform
