#pragma once

#include <cstdint>
#include <string>

namespace quellvox::config {

// The user's persisted settings. Field order is the order of config.json.
struct AppConfig {
  std::uint16_t port = 19800;
  std::string active_model = "small";
  std::string hotkey = "Super+Shift+C";
  std::string language = "ko";
  bool auto_start = false;
  std::int32_t gpu_device = 0;

  bool operator==(const AppConfig&) const = default;
};

inline AppConfig default_app_config() { return AppConfig{}; }

}  // namespace quellvox::config
