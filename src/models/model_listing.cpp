/*
 * Lists the catalogue for clients, pairing each entry with whether its file is in the models
 * folder and whether config.json names it active; an unreadable config falls back to a fixed name
 * instead of failing.
 */
#include "models/model_listing.h"

#include <string>

#include "config/config_store.h"
#include "models/model_catalog.h"
#include "platform/open_folder.h"

namespace quellvox::models {
namespace {

// The listing's own fallback when config.json cannot be read.
constexpr std::string_view kFallbackActiveModel = "base";

}  // namespace

ModelInfo listed_model(const ModelEntry& entry, bool downloaded, bool active) {
  return ModelInfo{
      .name = std::string(entry.name),
      .filename = std::string(entry.filename),
      .size_mb = entry.size_mb,
      .downloaded = downloaded,
      .active = active,
      .category = std::string(entry.category),
      .gpu_recommended = entry.gpu_recommended,
      .description = std::string(entry.description),
  };
}

Result<std::vector<ModelInfo>> list_models() {
  auto folder = config::models_dir();
  if (!folder) return std::move(folder).error();

  auto config = config::load_config();
  // With config unreadable, only an entry named "base" is marked active, and if no entry is so
  // named, none is.
  const std::string active = config ? config->active_model : std::string(kFallbackActiveModel);

  const platform::OpenFolder models(*folder);
  std::vector<ModelInfo> listing;
  listing.reserve(MODEL_CATALOG.size());
  // Rows keep catalogue order, one per entry.
  for (const ModelEntry& entry : MODEL_CATALOG) {
    listing.push_back(listed_model(entry, models.has(entry.filename), entry.name == active));
  }
  return listing;
}

}  // namespace quellvox::models
