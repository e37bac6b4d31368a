#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "models/download_source.h"
#include "models/model_catalog.h"
#include "models/running_downloads.h"

namespace quellvox::models {

// Fetches the catalogue model `name` from the repository into the models folder and
// returns the file's path, also when the file was there already. The file takes its
// final name only once complete. While another download of the model runs in this
// process, the request fails with "Model '{}' is already being downloaded".
Result<std::filesystem::path> download_model_from(const DownloadSource& source, std::string_view name);

// A download split in two, for a caller that runs its work elsewhere: the first step
// (the catalogue look-up and the claim on the model) now, the rest later under the claim.
struct ClaimedDownload {
  const ModelEntry* model;
  RunningDownloads::Claim claim;
};
Result<ClaimedDownload> claim_download(std::string_view name);
Result<std::filesystem::path> run_claimed_download(const DownloadSource& source,
                                                   ClaimedDownload download);

}  // namespace quellvox::models
