/*
 * Turns an AppConfig into JSON, either as an nlohmann::json object or as the exact config.json
 * text. The text comes from one format string, so its field order and layout are fixed.
 */
#include <fmt/format.h>

#include "config/app_config_json.h"

namespace quellvox::config {
namespace {

// A JSON string literal: only the quote, the backslash and control characters
// are escaped; everything else, non-ASCII included, stays as its UTF-8 bytes.
std::string json_string(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\b': quoted += "\\b"; break;
      case '\f': quoted += "\\f"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          quoted += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

}  // namespace

nlohmann::json serialize_app_config(const AppConfig& config) {
  return nlohmann::json{
      {"port", config.port},
      {"active_model", config.active_model},
      {"hotkey", config.hotkey},
      {"language", config.language},
      {"auto_start", config.auto_start},
      {"gpu_device", config.gpu_device},
  };
}

std::string write_config_text(const AppConfig& config) {
  // Doubled braces are literal braces in fmt; auto_start prints as true or false, and the last
  // member has no comma.
  return fmt::format(
      "{{\n"
      "  \"port\": {},\n"
      "  \"active_model\": {},\n"
      "  \"hotkey\": {},\n"
      "  \"language\": {},\n"
      "  \"auto_start\": {},\n"
      "  \"gpu_device\": {}\n"
      "}}",
      config.port, json_string(config.active_model), json_string(config.hotkey), json_string(config.language),
      config.auto_start, config.gpu_device);
}

}  // namespace quellvox::config
