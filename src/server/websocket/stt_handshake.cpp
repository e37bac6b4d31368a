/*
 * Checks a request as a WebSocket opening handshake in a fixed order: HTTP/2, method, Connection,
 * Upgrade, key and version. The first failing check returns its plain-text refusal with status 405
 * or 400, and nullopt means the upgrade may proceed.
 */
#include "server/websocket/stt_handshake.h"

#include <boost/beast/core/string.hpp>

#include <string>
#include <string_view>

#include "common/ascii_case.h"
#include "common/utf8.h"
#include "server/framework/plain_text_reply.h"

namespace quellvox::server {
namespace {

// A substring test, not a token test: "keep-alive, Upgrade" passes.
bool connection_mentions_upgrade(std::string_view value) {
  // A value that is not UTF-8 is refused before it is lowercased.
  if (!utf8::is_valid(value)) return false;
  return ascii::to_lower(value).find("upgrade") != std::string::npos;
}

}  // namespace

std::optional<HttpReply> check_stt_handshake(const HttpRequest& request) {
  // HTTP/2 would need the extended CONNECT method, which the server does not offer.
  if (request.version == HttpVersion::Http2) {
    return plain_text_reply(405, "Request method must be `CONNECT`");
  }
  if (request.method != "GET") {
    return plain_text_reply(405, "Request method must be `GET`");
  }
  const auto connection = request.header("connection");
  if (!connection || !connection_mentions_upgrade(*connection)) {
    return plain_text_reply(400, "Connection header did not include 'upgrade'");
  }
  const auto upgrade = request.header("upgrade");
  // The whole value must equal "websocket", ignoring case, so a list such as "websocket, h2c" is
  // refused.
  if (!upgrade || !boost::beast::iequals(*upgrade, "websocket")) {
    return plain_text_reply(400, "`Upgrade` header did not include 'websocket'");
  }
  // Only the key's presence is checked, not its form.
  if (!request.header("sec-websocket-key")) {
    return plain_text_reply(400, "`Sec-WebSocket-Key` header missing");
  }
  // A missing version header also fails this comparison and gets the same refusal.
  if (request.header("sec-websocket-version") != "13") {
    return plain_text_reply(400, "`Sec-WebSocket-Version` header did not include '13'");
  }
  return std::nullopt;
}

}  // namespace quellvox::server
