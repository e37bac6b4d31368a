#pragma once

#include <string>
#include <string_view>

#include "models/download_source.h"

namespace quellvox::models {

// The body of a background download: runs the download and logs how it ended.
void run_download_task(std::string_view name, const DownloadSource& source = model_repository());

// Starts run_download_task on a detached thread of its own and returns at once.
void start_download_task(std::string name);

}  // namespace quellvox::models
