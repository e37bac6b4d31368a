/*
 * Turns one client text message into a variant: the "end" type, the "config" type with an optional
 * string language, or IgnoredMessage for anything else.
 */
#include "server/websocket/client_message.h"

#include <nlohmann/json.hpp>

namespace quellvox::server {

ClientMessage parse_client_message(std::string_view text) {
  // With exceptions off, malformed JSON yields a discarded value, which is not an object and so is
  // ignored.
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return IgnoredMessage{};
  const auto type = value.find("type");
  if (type == value.end() || !type->is_string()) return IgnoredMessage{};
  const auto& name = type->get_ref<const std::string&>();
  if (name == "end") return EndMessage{};
  if (name != "config") return IgnoredMessage{};
  ConfigMessage config;
  // A missing or non-string language leaves the optional empty.
  if (const auto language = value.find("language"); language != value.end() && language->is_string()) {
    config.language = language->get<std::string>();
  }
  return config;
}

}  // namespace quellvox::server
