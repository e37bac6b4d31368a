/*
 * Downloads catalogue models into the models folder under a per-model claim from
 * RUNNING_DOWNLOADS. claim_download checks the name and takes the claim. When another download
 * holds the claim, it reports the file if it is already there, or else a marker that a download is
 * in flight. run_claimed_download looks for the file again and fetches it otherwise.
 * download_model_from chains both steps on the caller's thread.
 */
#include "models/model_download.h"

#include <fmt/format.h>

#include <optional>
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
  // The base URL has no trailing slash, so exactly one '/' joins it to the filename.
  const std::string url = fmt::format("{}/{}", source.base_url, model.filename);
  log::info(log::target::kModels, "Downloading model '{}' from {}", model.name, url);

  // The body goes to "<destination>.tmp", such as ggml-tiny.bin.tmp, and takes the final name only
  // after a successful fetch.
  const std::filesystem::path temp_path = fmt::format("{}.tmp", destination.string());
  auto fetched = fetch_to_file(source, url, temp_path);
  if (!fetched) return std::move(fetched).error();
  if (Status renamed = std::move(*fetched).rename_to(destination); !renamed) {
    return std::move(renamed).error();
  }
  log::info(log::target::kModels, "Model '{}' downloaded to {}", model.name, destination.string());
  return destination;
}

// The model's file when something stands at its name already, which is then logged.
std::optional<std::filesystem::path> present_file(const ModelEntry& model,
                                                  const std::filesystem::path& destination) {
  if (!platform::path_exists(destination)) return std::nullopt;
  log::info(log::target::kModels, "Model '{}' already exists at {}", model.name, destination.string());
  return destination;
}

}  // namespace

Result<std::filesystem::path> download_model_from(const DownloadSource& source, std::string_view name) {
  auto start = claim_download(name);
  if (!start) return std::move(start).error();
  if (auto* claimed = std::get_if<ClaimedDownload>(&*start)) return run_claimed_download(source, std::move(*claimed));
  if (auto* present = std::get_if<std::filesystem::path>(&*start)) return std::move(*present);
  // Only DownloadInFlight reaches here, the variant's one remaining alternative.
  return Error{fmt::format("Model '{}' is already being downloaded", name)};
}

Result<DownloadStart> claim_download(std::string_view name) {
  const Result<const ModelEntry*> known = known_model(name);
  if (!known) return known.error();
  const ModelEntry& model = **known;
  if (auto claim = RUNNING_DOWNLOADS.claim(model.name)) {
    return DownloadStart(ClaimedDownload{.model = &model, .claim = std::move(*claim)});
  }
  // The download that holds the claim may have renamed its file already and be about to
  // let go. A folder that cannot be found shows no file: the claim is then all there is.
  if (auto folder = config::models_dir()) {
    if (auto present = present_file(model, *folder / model.filename)) return DownloadStart(std::move(*present));
  }
  return DownloadStart(DownloadInFlight{});
}

Result<std::filesystem::path> run_claimed_download(const DownloadSource& source, ClaimedDownload download) {
  const ModelEntry& model = *download.model;
  auto folder = config::models_dir();
  if (!folder) return std::move(folder).error();
  const std::filesystem::path destination = *folder / model.filename;
  // This check runs again under the claim, so a file left by an earlier run, or finished since the
  // claim was taken, is returned without any network access.
  if (auto present = present_file(model, destination)) return std::move(*present);
  return fetch_model(source, model, destination);
}

}  // namespace quellvox::models
