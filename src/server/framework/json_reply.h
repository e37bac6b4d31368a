#pragma once

#include <nlohmann/json.hpp>

#include "server/framework/http_reply.h"

namespace quellvox::server {

// A route's JSON value as its answer: status 200, "application/json", compact text with
// every object's keys in ascending byte order and non-ASCII text as raw UTF-8.
HttpReply json_reply(const nlohmann::json& value);

// The same answer for text that is already a value written that way.
HttpReply json_text_reply(std::string text);

// The same compact text, for the WebSocket messages.
std::string json_text(const nlohmann::json& value);

}  // namespace quellvox::server
