#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "platform/os_error.h"
#include "platform/write_all.h"

namespace quellvox::platform {
namespace {

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int kMostLinks = 40;

// The file that a write to a path lands in, and its status when it exists.
struct Target {
  std::filesystem::path path;
  std::optional<struct stat> status;
};

// Follows the symbolic links at `path`, each relative one from the folder it lies in.
Result<Target> link_target(std::filesystem::path path) {
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) return Target{std::move(path), std::nullopt};
      return Error{os_error_text(errno)};
    }
    if (!S_ISLNK(status.st_mode)) return Target{std::move(path), status};
    std::error_code error;
    const std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) return Error{os_error_text(error)};
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return Error{os_error_text(ELOOP)};
}

// A file name beside the target that no other write, in this process or another, is
// using at the same time.
std::filesystem::path temporary_name(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  return target.parent_path() /
         fmt::format(".{}.{}-{}.tmp", target.filename().string(), ::getpid(), counter.fetch_add(1));
}

// Gives the new file what the replaced one had. The owner first: changing it may clear
// the set-user-ID and set-group-ID bits, which the mode then restores. Only a privileged
// process may give a file away, so a refusal leaves the new file the process's own.
int take_over(int fd, const struct stat& replaced) {
  const bool given_away = replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid();
  if (given_away && ::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
    // Refused: the new file stays the process's own.
  }
  return ::fchmod(fd, replaced.st_mode & 07777) == 0 ? 0 : errno;
}

Status write_beside(const Target& target, std::string_view text) {
  std::filesystem::path temporary;
  int fd = -1;
  do {
    temporary = temporary_name(target.path);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EEXIST);
  if (fd < 0) return Error{os_error_text(errno)};

  int error = target.status ? take_over(fd, *target.status) : 0;
  if (error == 0) error = write_all(fd, text);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return Error{write_failure_text(error)};
  }
  return {};
}

// A rename would give the path a new file and leave the other names with the old one,
// so a file with hard links is rewritten in place: the one case where a write cut off
// part way leaves a mixed or short file.
Status rewrite_in_place(const std::filesystem::path& file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Error{os_error_text(errno)};
  int error = write_all(fd, text);
  if (error == 0 && ::ftruncate(fd, static_cast<off_t>(text.size())) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return Error{write_failure_text(error)};
  return {};
}

}  // namespace

Status replace_file(const std::filesystem::path& path, std::string_view text) {
  Result<Target> target = link_target(path);
  if (!target) return std::move(target).error();
  if (target->status && S_ISREG(target->status->st_mode) && target->status->st_nlink > 1) {
    return rewrite_in_place(target->path, text);
  }
  return write_beside(*target, text);
}

}  // namespace quellvox::platform
