/*
 * Serializes a ModelInfo to the JSON object clients receive, one key per field.
 */
#include "models/model_info.h"

#include <nlohmann/json.hpp>

namespace quellvox::models {

// nlohmann::json stores object keys sorted, so clients see them in alphabetical order, not this
// one.
nlohmann::json serialize_model_info(const ModelInfo& info) {
  return nlohmann::json{
      {"name", info.name},
      {"filename", info.filename},
      {"size_mb", info.size_mb},
      {"downloaded", info.downloaded},
      {"active", info.active},
      {"category", info.category},
      {"gpu_recommended", info.gpu_recommended},
      {"description", info.description},
  };
}

}  // namespace quellvox::models
