#include "models/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/os_error.h"
#include "platform/write_all.h"

namespace quellvox::models {
namespace {

Error last_os_error() { return Error{platform::os_error_text(errno)}; }

}  // namespace

Result<TempFile> TempFile::create(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) return last_os_error();
  return TempFile(descriptor);
}

TempFile::TempFile(TempFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

TempFile::~TempFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

Status TempFile::write_all(const char* data, std::size_t size) {
  if (const int failure = platform::write_all(descriptor_, std::string_view(data, size)); failure != 0) {
    return Error{platform::write_failure_text(failure)};
  }
  return {};
}

Status TempFile::close() {
  const int descriptor = std::exchange(descriptor_, -1);
  // Linux releases the descriptor even when close is interrupted.
  if (::close(descriptor) != 0 && errno != EINTR) return last_os_error();
  return {};
}

}  // namespace quellvox::models
