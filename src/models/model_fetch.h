#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"
#include "models/download_source.h"
#include "models/temp_file.h"

namespace quellvox::models {

// GETs `url` with a client of its own and streams a successful body, chunk by chunk,
// into `temp_path` (created afresh once the response head has arrived), logging the
// progress of a body of declared length, and returns the complete file, still open. A
// response outside 200-299 writes nothing.
Result<TempFile> fetch_to_file(const DownloadSource& source, const std::string& url,
                               const std::filesystem::path& temp_path);

}  // namespace quellvox::models
