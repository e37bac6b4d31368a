#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <utility>

#include "common/result.h"

namespace quellvox::models {

// A download's temporary file, open for writing. Closed at the latest when the object goes.
class TempFile {
 public:
  // Creates the file afresh. Whatever stands at `path` is removed first and the new file
  // is created exclusively, so a FIFO there is not waited on and a link there is not
  // written through; a folder there fails with the system's text.
  static Result<TempFile> create(const std::filesystem::path& path);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  ~TempFile();

  // Writes every byte, repeating partial writes.
  Status write_all(const char* data, std::size_t size);

  // Flushes the file to the disk, checks that its path still names the file this object
  // created, closes it and gives it the name `destination` (replacing a file of that
  // name). A failed flush or close is reported with the system's text, and the file
  // then keeps its temporary name.
  Status rename_to(const std::filesystem::path& destination) &&;

 private:
  TempFile(std::filesystem::path path, int descriptor, dev_t device, ino_t inode)
      : path_(std::move(path)), descriptor_(descriptor), device_(device), inode_(inode) {}

  std::filesystem::path path_;
  int descriptor_;
  dev_t device_;
  ino_t inode_;
};

}  // namespace quellvox::models
