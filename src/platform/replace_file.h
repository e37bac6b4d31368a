#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace quellvox::platform {

// Writes the text to a new file beside the target and renames it over the target, so
// the target always holds either its old or its new content whole. Failures carry the
// operating system's text.
Status replace_file(const std::filesystem::path& target, std::string_view text);

}  // namespace quellvox::platform
