#pragma once

#include <filesystem>

#include "common/result.h"

namespace quellvox::platform {

// A regular file held open for reading, closed when the object goes.
class RegularFile {
 public:
  // Opens what `path` leads to, following links, and keeps it only when it is a regular
  // file. The open never waits: a FIFO without a writer or a device is opened without
  // blocking, looked at and refused, so nothing can swap another kind of file in
  // between the look and the reads. A folder fails with the system's "Is a directory"
  // text, any other kind with "Not a regular file", a failed open with the system's
  // text. The descriptor closes on exec; its reads block as for any file.
  static Result<RegularFile> open(const std::filesystem::path& path);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&&) = delete;
  ~RegularFile();

  int descriptor() const { return descriptor_; }
  // Hands the descriptor to the caller, who closes it.
  int release();

 private:
  explicit RegularFile(int descriptor) : descriptor_(descriptor) {}

  int descriptor_;
};

}  // namespace quellvox::platform
