#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "models/download_source.h"

namespace quellvox::models {

// Fetches the catalogue model `name` from the model repository into the models folder
// and returns the file's path, also when the file was there already. The file takes its
// final name only once complete. A request for a model whose download is running waits
// for that download and shares its outcome.
Result<std::filesystem::path> download_model(std::string_view name);

// The same from another repository, with its own client limits.
Result<std::filesystem::path> download_model_from(const DownloadSource& source,
                                                  std::string_view name);

}  // namespace quellvox::models
