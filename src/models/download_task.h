#pragma once

#include <string>

#include "models/download_source.h"

namespace quellvox::models {

// Runs the download of `name` on a detached thread of its own, which logs how it ended;
// returns at once. The request is judged first, on the caller's thread, which logs the
// outcome of one that needs no download (a name outside the catalogue, a model whose
// download runs) and starts no thread for it.
void start_download_task(std::string name, DownloadSource source = model_repository());

}  // namespace quellvox::models
