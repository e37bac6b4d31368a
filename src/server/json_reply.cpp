#include "server/json_reply.h"

namespace quellvox::server {

std::string json_text(const nlohmann::json& value) {
  // nlohmann::json keeps object members in a std::map, so keys come out sorted by byte.
  // A string that is not valid UTF-8 gets U+FFFD instead of failing the whole answer.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

HttpReply json_reply(const nlohmann::json& value) {
  HttpReply reply;
  reply.headers.emplace_back("content-type", "application/json");
  reply.body = json_text(value);
  return reply;
}

}  // namespace quellvox::server
