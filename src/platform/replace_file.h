#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace quellvox::platform {

// Writes the text to the file at `path`, so that the file always holds either its old
// or its new content whole: the text goes to a new file beside it, which is renamed over
// it. A symbolic link at `path` stays: the file it leads to (through any chain of links,
// created when absent) is the one replaced, with the new file beside that. The new file
// takes the replaced file's mode and, where the process may, its owner and group. A
// file with other hard links keeps them: its content is rewritten in place instead.
// Failures carry the operating system's text.
Status replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace quellvox::platform
