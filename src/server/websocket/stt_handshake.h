#pragma once

#include <optional>

#include "server/framework/http_reply.h"
#include "server/framework/http_request.h"

namespace quellvox::server {

// Checks a request to "/stt" or "/stt/batch" as a WebSocket opening handshake.
// Returns the refusal of the first check that fails (a plain-text answer), or
// nothing when the connection may be upgraded.
std::optional<HttpReply> check_stt_handshake(const HttpRequest& request);

}  // namespace quellvox::server
