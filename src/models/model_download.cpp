#include "models/model_download.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>

#include "config/config_store.h"
#include "log/log.h"
#include "models/model_catalog.h"
#include "models/model_fetch.h"
#include "models/running_downloads.h"
#include "platform/os_error.h"

namespace quellvox::models {
namespace {

Result<std::filesystem::path> fetch_model(const DownloadSource& source, const ModelEntry& model,
                                          const std::filesystem::path& destination) {
  const std::string url = fmt::format("{}/{}", source.base_url, model.filename);
  log::info(log::target::kModels, "Downloading model '{}' from {}", model.name, url);

  const std::filesystem::path temp_path = fmt::format("{}.tmp", destination.string());
  if (Status fetched = fetch_to_file(source, url, temp_path); !fetched) {
    return std::move(fetched).error();
  }
  if (std::rename(temp_path.c_str(), destination.c_str()) != 0) {
    return Error{platform::os_error_text(errno)};
  }
  log::info(log::target::kModels, "Model '{}' downloaded to {}", model.name, destination.string());
  return destination;
}

}  // namespace

Result<std::filesystem::path> download_model(std::string_view name) {
  return download_model_from(model_repository(), name);
}

Result<std::filesystem::path> download_model_from(const DownloadSource& source,
                                                  std::string_view name) {
  const Result<const ModelEntry*> known = known_model(name);
  if (!known) return known.error();
  const ModelEntry* model = *known;

  auto folder = config::models_dir();
  if (!folder) return std::move(folder).error();
  const std::filesystem::path destination = *folder / model->filename;

  auto admission = RUNNING_DOWNLOADS.admit(model->name, destination);
  if (auto* joined = std::get_if<RunningDownloads::Joined>(&admission)) {
    log::info(log::target::kModels, "Model '{}' is already being downloaded; waiting for that download",
              model->name);
    return joined->outcome.get();
  }
  if (std::holds_alternative<RunningDownloads::Present>(admission)) {
    log::info(log::target::kModels, "Model '{}' already exists at {}", model->name,
              destination.string());
    return destination;
  }
  auto& lead = std::get<RunningDownloads::Lead>(admission);
  auto outcome = fetch_model(source, *model, destination);
  lead.finish(outcome);
  return outcome;
}

}  // namespace quellvox::models
