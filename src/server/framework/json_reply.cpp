#include "server/framework/json_reply.h"

#include <utility>

namespace quellvox::server {

std::string json_text(const nlohmann::json& value) {
  // nlohmann::json keeps object members in a std::map, so keys come out sorted by byte.
  // A string that is not valid UTF-8 gets U+FFFD instead of failing the whole answer.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

HttpReply json_reply(const nlohmann::json& value) { return json_text_reply(json_text(value)); }

HttpReply json_text_reply(std::string text) {
  HttpReply reply;
  reply.headers.emplace_back("content-type", "application/json");
  reply.body = std::move(text);
  return reply;
}

}  // namespace quellvox::server
