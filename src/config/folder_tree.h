#pragma once

#include <filesystem>

#include "common/result.h"

namespace quellvox::config {

// Creates a folder and every missing parent. A folder already there counts as
// success; anything else in the way fails with the operating system's text.
Status create_folder_tree(const std::filesystem::path& folder);

}  // namespace quellvox::config
