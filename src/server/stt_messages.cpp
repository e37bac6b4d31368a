/*
 * Parses client WebSocket text into end, config or ignored messages. It also writes the server's
 * status, final and error messages as JSON text.
 */
#include "server/stt_messages.h"

#include <nlohmann/json.hpp>

#include "server/json_reply.h"

namespace quellvox::server {
namespace {

using nlohmann::json;

std::string status_reply(std::string_view message) {
  return json_text(json{{"message", message}, {"type", "status"}});
}

}  // namespace

ClientMessage parse_client_message(std::string_view text) {
  // With exceptions off, malformed JSON becomes a discarded value instead of throwing. That value
  // is not an object, so it is ignored.
  const json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return IgnoredMessage{};
  const auto type = value.find("type");
  if (type == value.end() || !type->is_string()) return IgnoredMessage{};
  const auto& name = type->get_ref<const std::string&>();
  if (name == "end") return EndMessage{};
  if (name != "config") return IgnoredMessage{};
  ConfigMessage config;
  // A config message without a string "language" is still accepted, with language left at its
  // default.
  if (const auto language = value.find("language"); language != value.end() && language->is_string()) {
    config.language = language->get<std::string>();
  }
  return config;
}

std::string ready_reply() { return status_reply("ready"); }

std::string processing_reply() { return status_reply("processing"); }

std::string final_reply(const stt::TranscriptionResult& result) {
  json segments = json::array();
  // Segments are serialized in the result's order.
  for (const auto& segment : result.segments) segments.push_back(stt::serialize_segment(segment));
  return json_text(json{{"segments", std::move(segments)}, {"text", result.text}, {"type", "final"}});
}

std::string error_reply(std::string_view message) {
  return json_text(json{{"message", message}, {"type", "error"}});
}

}  // namespace quellvox::server
