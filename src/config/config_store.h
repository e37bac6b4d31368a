#pragma once

#include <filesystem>

#include "common/result.h"
#include "config/app_config.h"

namespace quellvox::config {

// The per-user data folder: <roaming app data>/quellvox/Quellvox Desktop/data.
Result<std::filesystem::path> data_dir();

// The models folder inside the data folder, created (with its parents) on every call.
Result<std::filesystem::path> models_dir();

// Reads config.json; writes the defaults first when the file's status cannot be read.
Result<AppConfig> load_config();

// Rewrites config.json whole in its written form.
Status save_config(const AppConfig& config);

}  // namespace quellvox::config
