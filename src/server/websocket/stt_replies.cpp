/*
 * Builds the session's JSON replies, each an object with a "type". Status and error replies carry
 * a "message", and the final reply carries the text and serialized segments.
 */
#include "server/websocket/stt_replies.h"

#include <nlohmann/json.hpp>

#include "server/framework/json_reply.h"

namespace quellvox::server {
namespace {

using nlohmann::json;

std::string status_reply(std::string_view message) {
  return json_text(json{{"message", message}, {"type", "status"}});
}

}  // namespace

std::string ready_reply() { return status_reply("ready"); }

std::string processing_reply() { return status_reply("processing"); }

std::string final_reply(const stt::TranscriptionResult& result) {
  json segments = json::array();
  // Segments keep the order of the result.
  for (const auto& segment : result.segments) segments.push_back(stt::serialize_segment(segment));
  return json_text(json{{"segments", std::move(segments)}, {"text", result.text}, {"type", "final"}});
}

std::string error_reply(std::string_view message) {
  return json_text(json{{"message", message}, {"type", "error"}});
}

}  // namespace quellvox::server
