#include "models/model_download.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "config/config_store.h"
#include "log/log.h"
#include "models/model_fetch.h"
#include "platform/file_status.h"

namespace quellvox::models {
namespace {

Result<std::filesystem::path> fetch_model(const DownloadSource& source, const ModelEntry& model,
                                          const std::filesystem::path& destination) {
  const std::string url = fmt::format("{}/{}", source.base_url, model.filename);
  log::info(log::target::kModels, "Downloading model '{}' from {}", model.name, url);

  const std::filesystem::path temp_path = fmt::format("{}.tmp", destination.string());
  auto fetched = fetch_to_file(source, url, temp_path);
  if (!fetched) return std::move(fetched).error();
  if (Status renamed = std::move(*fetched).rename_to(destination); !renamed) {
    return std::move(renamed).error();
  }
  log::info(log::target::kModels, "Model '{}' downloaded to {}", model.name, destination.string());
  return destination;
}

}  // namespace

Result<std::filesystem::path> download_model_from(const DownloadSource& source,
                                                  std::string_view name) {
  auto claimed = claim_download(name);
  if (!claimed) return std::move(claimed).error();
  return run_claimed_download(source, std::move(*claimed));
}

Result<ClaimedDownload> claim_download(std::string_view name) {
  const Result<const ModelEntry*> known = known_model(name);
  if (!known) return known.error();
  auto claim = RUNNING_DOWNLOADS.claim((*known)->name);
  if (!claim) return Error{fmt::format("Model '{}' is already being downloaded", (*known)->name)};
  return ClaimedDownload{.model = *known, .claim = std::move(*claim)};
}

Result<std::filesystem::path> run_claimed_download(const DownloadSource& source,
                                                   ClaimedDownload download) {
  const ModelEntry& model = *download.model;
  auto folder = config::models_dir();
  if (!folder) return std::move(folder).error();
  const std::filesystem::path destination = *folder / model.filename;
  if (platform::path_exists(destination)) {
    log::info(log::target::kModels, "Model '{}' already exists at {}", model.name, destination.string());
    return destination;
  }
  return fetch_model(source, model, destination);
}

}  // namespace quellvox::models
