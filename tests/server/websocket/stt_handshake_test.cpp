/*
 * Checks check_stt_handshake against a table of requests, each made from an HTTP version, a method
 * and a header list. An accepted request gets no reply; a refused one gets a status, a body and
 * one plain-text content-type header. Every case except the method-only ones starts from a valid
 * header set changed by with(). The cases fix the order of the checks: method first, then
 * Connection, Upgrade, Sec-WebSocket-Key and Sec-WebSocket-Version. For a repeated header, only
 * its first occurrence counts.
 */
#include "server/websocket/stt_handshake.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace quellvox::server {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Lower-case header names that pass every check, on HTTP/1.1 with GET; each case changes at most a
// few of them.
Headers upgrade_headers() {
  return {{"host", "127.0.0.1:19800"},
          {"connection", "Upgrade"},
          {"upgrade", "websocket"},
          {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="},
          {"sec-websocket-version", "13"}};
}

// Works on a copy. It removes every header of that name, then appends the new value at the end, so
// the replaced header moves last; passing nullopt only removes it.
Headers with(Headers headers, const std::string& name, std::optional<std::string> value) {
  std::erase_if(headers, [&](const auto& h) { return h.first == name; });
  if (value) headers.emplace_back(name, *value);
  return headers;
}

struct HandshakeCase {
  std::string name;
  HttpVersion version;
  std::string method;
  Headers headers;
  unsigned status;  // 0: accepted
  std::string body;
};

// Cases print as their names, which keeps the test list readable.
void PrintTo(const HandshakeCase& c, std::ostream* out) { *out << c.name; }

// Shared expected bodies for the Connection and Upgrade refusals, which several cases reuse.
const std::string kNoUpgrade = "Connection header did not include 'upgrade'";
const std::string kNoWebsocket = "`Upgrade` header did not include 'websocket'";

std::vector<HandshakeCase> handshake_cases() {
  const Headers ok = upgrade_headers();
  // with() moves Connection to the end as "keep-alive", so the appended "upgrade" comes second;
  // the check then sees only "keep-alive" and refuses.
  Headers two_connections = with(ok, "connection", "keep-alive");
  two_connections.emplace_back("connection", "upgrade");
  // In the same way, "8" comes before "13", so the version check sees only "8".
  Headers second_version = with(ok, "sec-websocket-version", "8");
  second_version.emplace_back("sec-websocket-version", "13");
  return {
      {"accepted", HttpVersion::Http11, "GET", ok, 0, ""},
      {"token_list_and_mixed_case", HttpVersion::Http11, "GET",
       with(with(ok, "connection", "keep-alive, Upgrade"), "upgrade", "WebSocket"), 0, ""},
      {"upgrade_as_substring", HttpVersion::Http11, "GET", with(ok, "connection", "xupgradex"), 0, ""},
      {"key_not_checked", HttpVersion::Http11, "GET", with(ok, "sec-websocket-key", ""), 0, ""},
      {"subprotocol_offered", HttpVersion::Http11, "GET",
       [&] { Headers h = ok; h.emplace_back("sec-websocket-protocol", "chat"); return h; }(), 0, ""},
      {"head", HttpVersion::Http11, "HEAD", ok, 405, "Request method must be `GET`"},
      {"post_without_headers", HttpVersion::Http11, "POST", {}, 405, "Request method must be `GET`"},
      {"http2", HttpVersion::Http2, "GET", ok, 405, "Request method must be `CONNECT`"},
      {"no_connection", HttpVersion::Http11, "GET", with(ok, "connection", std::nullopt), 400, kNoUpgrade},
      {"connection_close", HttpVersion::Http11, "GET", with(ok, "connection", "close"), 400, kNoUpgrade},
      {"connection_not_utf8", HttpVersion::Http11, "GET", with(ok, "connection", "upgrade\xFF"), 400, kNoUpgrade},
      {"only_first_connection_counts", HttpVersion::Http11, "GET", two_connections, 400, kNoUpgrade},
      {"no_upgrade", HttpVersion::Http11, "GET", with(ok, "upgrade", std::nullopt), 400, kNoWebsocket},
      {"upgrade_list", HttpVersion::Http11, "GET", with(ok, "upgrade", "websocket, h2c"), 400, kNoWebsocket},
      {"no_key", HttpVersion::Http11, "GET", with(ok, "sec-websocket-key", std::nullopt), 400,
       "`Sec-WebSocket-Key` header missing"},
      {"no_version", HttpVersion::Http11, "GET", with(ok, "sec-websocket-version", std::nullopt), 400,
       "`Sec-WebSocket-Version` header did not include '13'"},
      {"only_first_version_counts", HttpVersion::Http11, "GET", second_version, 400,
       "`Sec-WebSocket-Version` header did not include '13'"},
      // The checks run in order: the first failing one answers.
      {"method_before_headers", HttpVersion::Http11, "PUT", with(ok, "upgrade", std::nullopt), 405,
       "Request method must be `GET`"},
      {"connection_before_upgrade", HttpVersion::Http11, "GET",
       with(with(ok, "connection", std::nullopt), "upgrade", std::nullopt), 400, kNoUpgrade},
      {"key_before_version", HttpVersion::Http11, "GET",
       with(with(ok, "sec-websocket-key", std::nullopt), "sec-websocket-version", "12"), 400,
       "`Sec-WebSocket-Key` header missing"},
  };
}

class SttHandshakeTest : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(SttHandshakeTest, AnswersTheFirstFailingCheck) {
  const HandshakeCase& c = GetParam();
  HttpRequest request;
  request.version = c.version;
  request.method = c.method;
  request.path = "/stt";
  request.headers = c.headers;
  // An empty optional means the handshake may go on; there is no reply to inspect.
  const std::optional<HttpReply> refusal = check_stt_handshake(request);
  if (c.status == 0) {
    EXPECT_FALSE(refusal.has_value());
    return;
  }
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->status, c.status);
  EXPECT_EQ(refusal->body, c.body);
  // Every refusal, whatever its status, carries exactly this one header.
  EXPECT_EQ(refusal->headers, (Headers{{"content-type", "text/plain; charset=utf-8"}}));
}

// Each case is named by its name field, so names must be unique and use only letters, digits and
// underscores, as gtest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(Requests, SttHandshakeTest, ::testing::ValuesIn(handshake_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quellvox::server
