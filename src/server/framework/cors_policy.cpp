/*
 * Appends the cross-origin headers to a reply; preflight answers also list the allowed methods and
 * allow any request header.
 */
#include "server/framework/cors_policy.h"

namespace quellvox::server {

void add_cors_headers(HttpReply& reply, CorsAnswer answer) {
  reply.headers.emplace_back("access-control-allow-origin", "*");
  reply.headers.emplace_back("vary", "origin, access-control-request-method, access-control-request-headers");
  if (answer == CorsAnswer::Preflight) {
    reply.headers.emplace_back("access-control-allow-methods", "GET,POST,DELETE,OPTIONS");
    reply.headers.emplace_back("access-control-allow-headers", "*");
  }
}

}  // namespace quellvox::server
