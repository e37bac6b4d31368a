/*
 * Converts between Beast's HTTP/1.x messages and the server's protocol-neutral request and reply,
 * copying method, path, headers and body one way and status, headers and body the other.
 */
#include "server/framework/beast_message.h"

#include "common/ascii_case.h"

namespace quellvox::server {

HttpRequest to_http_request(const BeastRequest& request, bool body_over_limit) {
  HttpRequest out;
  out.version = HttpVersion::Http11;
  out.method = std::string(request.method_string());
  const std::string_view target = request.target();
  // The query string is cut off: for "/models?x=1" find gives 7 and the path is "/models"; with no
  // '?', npos keeps the whole target.
  out.path = std::string(target.substr(0, target.find('?')));
  for (const auto& field : request) {
    // Names are lowered here so that handlers match them the same way as HTTP/2 names.
    out.headers.emplace_back(ascii::to_lower(field.name_string()), std::string(field.value()));
  }
  out.body = request.body();
  out.body_over_limit = body_over_limit;
  return out;
}

BeastResponse to_beast_response(HttpReply reply, unsigned version, bool keep_alive) {
  BeastResponse response(static_cast<boost::beast::http::status>(reply.status), version);
  for (auto& [name, value] : reply.headers) response.insert(name, value);
  response.keep_alive(keep_alive);
  // The length is the full body's even when omit_body leaves the body out, so such a reply still
  // announces the size it would have sent.
  response.content_length(reply.body.size());
  if (!reply.omit_body) response.body() = std::move(reply.body);
  return response;
}

}  // namespace quellvox::server
