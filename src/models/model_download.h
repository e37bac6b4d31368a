#pragma once

#include <filesystem>
#include <string_view>
#include <variant>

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

// A download split in two, for a caller that runs its work elsewhere: the first step,
// without network access, now; the rest later under the claim.
struct ClaimedDownload {
  const ModelEntry* model;
  RunningDownloads::Claim claim;
};
// Another download of the model runs and has not given its file the final name yet.
struct DownloadInFlight {};
// What the first step comes to: the claim to run the download; the news that one runs;
// or the model's file, which the download that still holds the claim has just completed.
using DownloadStart = std::variant<ClaimedDownload, DownloadInFlight, std::filesystem::path>;
Result<DownloadStart> claim_download(std::string_view name);
Result<std::filesystem::path> run_claimed_download(const DownloadSource& source, ClaimedDownload download);

}  // namespace quellvox::models
