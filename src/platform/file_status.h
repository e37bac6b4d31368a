#pragma once

#include <filesystem>

namespace quellvox::platform {

// Whether the system can report the status of `path`, following links. Any
// failure (absent, access denied, a bad path) counts as not there.
bool path_exists(const std::filesystem::path& path) noexcept;

}  // namespace quellvox::platform
