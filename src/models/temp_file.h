#pragma once

#include <cstddef>
#include <filesystem>

#include "common/result.h"

namespace quellvox::models {

// A download's temporary file, open for writing. Closed at the latest when the object goes.
class TempFile {
 public:
  // Creates the file, or truncates it to zero length when it exists.
  static Result<TempFile> create(const std::filesystem::path& path);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  ~TempFile();

  // Writes every byte, repeating partial writes.
  Status write_all(const char* data, std::size_t size);

  // Releases the handle, reporting a failure the system only shows at the close.
  Status close();

 private:
  explicit TempFile(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;
};

}  // namespace quellvox::models
