#pragma once

#include "server/framework/http_reply.h"

namespace quellvox::server {

// The cross-origin policy every answer carries. It answers any origin and refuses nothing.
// Every answer gets "access-control-allow-origin" and "vary"; answers to OPTIONS also get
// "access-control-allow-methods" and "access-control-allow-headers".
enum class CorsAnswer { Regular, Preflight };

void add_cors_headers(HttpReply& reply, CorsAnswer answer = CorsAnswer::Regular);

}  // namespace quellvox::server
