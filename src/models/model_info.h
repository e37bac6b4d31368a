/*
 * Declares the per-model record a listing returns and its JSON form; defaulted equality compares
 * records field by field.
 */
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace quellvox::models {

// One catalogue model as listed to clients.
struct ModelInfo {
  std::string name;
  std::string filename;
  // Copied unchanged from the catalogue entry's size_mb.
  std::uint64_t size_mb = 0;
  bool downloaded = false;
  bool active = false;
  std::string category;
  bool gpu_recommended = false;
  std::string description;

  bool operator==(const ModelInfo&) const = default;
};

nlohmann::json serialize_model_info(const ModelInfo& info);

}  // namespace quellvox::models
