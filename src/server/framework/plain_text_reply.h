#pragma once

#include <string>

#include "server/framework/http_reply.h"

namespace quellvox::server {

// A refusal the server gives itself, with a "text/plain; charset=utf-8" body.
HttpReply plain_text_reply(unsigned status, std::string body);

}  // namespace quellvox::server
