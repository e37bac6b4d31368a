#pragma once

#include <string>
#include <string_view>

#include "models/download_source.h"

namespace quellvox::models {

// The body of a background download: runs the download and logs how it ended.
void run_download_task(std::string_view name, const DownloadSource& source = model_repository());

// The same on a detached thread of its own; returns at once. The request is judged
// first, on the caller's thread: one that is refused at once (a name outside the
// catalogue, a model whose download runs) logs its failure there and starts no thread.
void start_download_task(std::string name, DownloadSource source = model_repository());

}  // namespace quellvox::models
