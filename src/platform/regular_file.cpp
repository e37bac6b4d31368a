/*
 * Opens the path read-only and non-blocking, then uses fstat on that same descriptor to confirm it
 * is a regular file. It then clears O_NONBLOCK so that reads wait normally. The object owns the
 * descriptor, and a move passes the descriptor on and leaves -1 behind.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.h"

namespace quellvox::platform {
namespace {

// Only a regular file is read; the failure says why another kind is not.
Status readable_kind(mode_t mode) {
  if (S_ISREG(mode)) return {};
  // A folder gets the text for EISDIR; FIFOs, devices and sockets get a fixed message.
  if (S_ISDIR(mode)) return Error{os_error_text(EISDIR)};
  return Error{"Not a regular file"};
}

}  // namespace

Result<RegularFile> RegularFile::open(const std::filesystem::path& path) {
  RegularFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.descriptor_ < 0) return Error{os_error_text(errno)};
  struct stat status {};
  if (::fstat(file.descriptor_, &status) != 0) return Error{os_error_text(errno)};
  if (Status kind = readable_kind(status.st_mode); !kind) return std::move(kind).error();
  const int flags = ::fcntl(file.descriptor_, F_GETFL);
  // On any early return, `file` goes out of scope and its destructor closes the descriptor.
  if (flags < 0 || ::fcntl(file.descriptor_, F_SETFL, flags & ~O_NONBLOCK) != 0) return Error{os_error_text(errno)};
  return file;
}

RegularFile::RegularFile(RegularFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

RegularFile::~RegularFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

int RegularFile::release() { return std::exchange(descriptor_, -1); }

}  // namespace quellvox::platform
