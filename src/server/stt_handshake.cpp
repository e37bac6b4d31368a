/*
 * Checks a request against the WebSocket handshake rules in a fixed order. It returns the first
 * refusal as a plain-text reply, or nullopt when the request may upgrade. A request that fails
 * several checks hears only about the earliest one.
 */
#include "server/stt_handshake.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "server/plain_text_reply.h"
#include "common/utf8.h"

namespace quellvox::server {
namespace {

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// std::ranges::equal also compares lengths, so "websockets" does not match "websocket".
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// A substring test, not a token test: "keep-alive, Upgrade" passes.
bool connection_mentions_upgrade(std::string_view value) {
  // Invalid UTF-8 is refused before lowering, so such a header fails like a missing one.
  if (!utf8::is_valid(value)) return false;
  std::string lowered(value);
  // Only A to Z are lowered; every other byte, including multibyte UTF-8, stays as it is.
  std::ranges::transform(lowered, lowered.begin(), ascii_lower);
  return lowered.find("upgrade") != std::string::npos;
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
  // The whole value must be websocket in any case. Unlike Connection, a list such as "websocket,
  // h2c" is refused.
  if (!upgrade || !equals_ignoring_ascii_case(*upgrade, "websocket")) {
    return plain_text_reply(400, "`Upgrade` header did not include 'websocket'");
  }
  if (!request.header("sec-websocket-key")) {
    return plain_text_reply(400, "`Sec-WebSocket-Key` header missing");
  }
  // Compares the optional with "13", so a missing header and any other value are both refused.
  if (request.header("sec-websocket-version") != "13") {
    return plain_text_reply(400, "`Sec-WebSocket-Version` header did not include '13'");
  }
  return std::nullopt;
}

}  // namespace quellvox::server
