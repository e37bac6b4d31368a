#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "common/result.h"
#include "config/app_config.h"

namespace quellvox::config {

// The record as a JSON object with its six members, typed as in config.json.
nlohmann::json serialize_app_config(const AppConfig& config);

// The text of config.json: pretty-printed, two-space indent, keys in declaration
// order, LF line breaks, no line break at the end.
std::string write_config_text(const AppConfig& config);

// Reads a whole config.json text (UTF-8) in its object or array form. Every
// error message ends with " at line N column M".
Result<AppConfig> deserialize_app_config(std::string_view text);

}  // namespace quellvox::config
