/*
 * Builds a reply with the given status and body, labelled as UTF-8 plain text.
 */
#include "server/framework/plain_text_reply.h"

#include <utility>

namespace quellvox::server {

HttpReply plain_text_reply(unsigned status, std::string body) {
  HttpReply reply;
  reply.status = status;
  reply.headers.emplace_back("content-type", "text/plain; charset=utf-8");
  reply.body = std::move(body);
  return reply;
}

}  // namespace quellvox::server
