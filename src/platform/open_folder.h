#pragma once

#include <filesystem>
#include <string_view>

namespace quellvox::platform {

// A folder held open for asking about the entries in it: each question is put relative
// to the open folder, so the system does not walk the folder's own path again for it.
class OpenFolder {
 public:
  // A folder that cannot be opened answers every question with "not there".
  explicit OpenFolder(const std::filesystem::path& folder) noexcept;
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  // Whether the system can report the status of `name` inside the folder, following
  // links. Any failure (absent, access denied, a bad name) counts as not there.
  bool has(std::string_view name) const noexcept;

 private:
  int descriptor_;
};

}  // namespace quellvox::platform
