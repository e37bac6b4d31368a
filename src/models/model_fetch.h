#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"
#include "models/download_source.h"

namespace quellvox::models {

// GETs `url` with a client of its own and streams a successful body, chunk by chunk,
// into `temp_path` (created or truncated once the response head has arrived), logging
// the progress of a body of declared length. A response outside 200-299 writes nothing.
Status fetch_to_file(const DownloadSource& source, const std::string& url,
                     const std::filesystem::path& temp_path);

}  // namespace quellvox::models
