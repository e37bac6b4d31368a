#pragma once

#include <nlohmann/json.hpp>

#include <string_view>
#include <variant>

#include "server/framework/http_reply.h"
#include "server/framework/http_request.h"

namespace quellvox::server {

// Whether a "content-type" value names JSON: type "application" with subtype "json" or
// a "+json" suffix, parameters allowed ("application/json; charset=utf-8").
bool is_json_content_type(std::string_view value);

// The request's body as one JSON document, or the plain-text refusal (415, 413 or 400)
// that answers it instead.
std::variant<nlohmann::json, HttpReply> take_json_body(const HttpRequest& request);

}  // namespace quellvox::server
