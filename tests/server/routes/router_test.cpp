/*
 * Checks how the router turns one HTTP request into a `Dispatch`: a finished `HttpReply`, a
 * `BlockingCall` the server must still run, or a WebSocket upgrade. `answer_of` flattens each of
 * these into the `Answer` a client would see, and runs a blocking handler only when asked to.
 * `RouterTest` drives the server's real route table over the default configuration to pin down
 * matching, 405/404/OPTIONS answers, CORS headers, name decoding and JSON body checks.
 * `RouterMechanics` uses a small table of its own, with handlers that report what they got, to pin
 * down serialization, percent-decoding, exception handling and literal-over-parameter precedence.
 */
#include "server/framework/router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "server/routes/route_table.h"
#include "server/websocket/websocket_session.h"

namespace quellvox::server {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// What a client would receive for one request. A request that reaches its handler is
// answered only when `run` is set: the server's own handlers reach the engine, the
// network and the configuration file.
struct Answer {
  HttpReply reply;
  bool upgraded = false;
  bool reached_handler = false;

  // Returns the value of the first header whose key equals `name` byte for byte, so the tests must
  // ask for lowercase names as the router writes them.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : reply.headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

// An `HttpReply` is taken as the answer and a `BlockingCall` marks the handler as reached. Any
// other alternative counts as an upgrade. When `run` is false the reply stays default-constructed,
// so callers may only check `reached_handler` for such routes.
Answer answer_of(Dispatch dispatch, bool run) {
  Answer out;
  if (auto* reply = std::get_if<HttpReply>(&dispatch)) {
    out.reply = std::move(*reply);
  } else if (auto* call = std::get_if<BlockingCall>(&dispatch)) {
    out.reached_handler = true;
    // A default-constructed `std::stop_token` has no stop state, so the handler never sees a stop
    // request.
    if (run) out.reply = (*call)(std::stop_token{});
  } else {
    out.upgraded = true;
  }
  return out;
}

HttpRequest request(std::string method, std::string path, std::vector<std::pair<std::string, std::string>> headers = {},
                    std::string body = {}) {
  HttpRequest out;
  out.method = std::move(method);
  out.path = std::move(path);
  out.headers = std::move(headers);
  out.body = std::move(body);
  return out;
}

// The server's own route table. Only GET and HEAD "/config" are run: they read the state in memory.
class RouterTest : public ::testing::Test {
 protected:
  // Every test gets a fresh router over a new `AppState` built from the default configuration, so
  // state never carries over between tests.
  RouterTest() : router_(server_routes(), std::make_shared<config::AppState>(config::default_app_config())) {}

  Answer answer(const HttpRequest& sent) {
    // POST "/config" is not run, so tests of it observe only whether the router's checks let it
    // through.
    const bool run = sent.path == "/config" && (sent.method == "GET" || sent.method == "HEAD");
    return answer_of(router_.dispatch(sent), run);
  }

  Router router_;
};

const std::vector<std::pair<std::string, std::string>> kJson{{"content-type", "application/json"}};

// The "allow" value is the route's methods joined by commas without spaces, with HEAD listed
// wherever GET is. A lowercase "get" on a known path gets a 405, so methods are compared
// case-sensitively.
TEST_F(RouterTest, AnswersEachPathOnlyForItsMethodsAndListsThemInAllow) {
  struct Case {
    std::string method, path;
    std::optional<std::string> allow;  // a 405 with this "allow"; none: the handler is reached
  };
  const Case cases[] = {
      {"GET", "/health", std::nullopt},
      {"HEAD", "/health", std::nullopt},
      {"PUT", "/health", "GET,HEAD"},
      {"GET", "/gpus", std::nullopt},
      {"POST", "/gpus", "GET,HEAD"},
      {"GET", "/models", std::nullopt},
      {"HEAD", "/models", std::nullopt},
      {"POST", "/models", "GET,HEAD"},
      {"DELETE", "/config", "GET,HEAD,POST"},
      {"GET", "/config", std::nullopt},
      {"GET", "/models/tiny/download", "POST"},
      {"HEAD", "/models/tiny/activate", "POST"},
      {"POST", "/models/tiny/download", std::nullopt},
      {"POST", "/models/tiny/activate", std::nullopt},
      {"GET", "/models/tiny", "DELETE"},
      {"DELETE", "/models/tiny", std::nullopt},
      {"POST", "/stt", "GET,HEAD"},
      {"PUT", "/stt/batch", "GET,HEAD"},
      {"get", "/health", "GET,HEAD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const Answer got = answer(request(c.method, c.path));
    // A request reaches its handler exactly when the case expects no 405.
    EXPECT_EQ(got.reached_handler, !c.allow);
    EXPECT_EQ(got.header("allow"), c.allow);
    if (c.allow) {
      EXPECT_EQ(got.reply.status, 405u);
      EXPECT_EQ(got.reply.body, "");
    }
  }
}

// No normalization happens before matching: trailing or doubled slashes, a different case and
// percent-encoded literal segments all miss. An empty segment where `{name}` would go
// ("/models//download") does not match either.
TEST_F(RouterTest, MatchesPathsByteForByteAndGivesAnEmpty404Otherwise) {
  for (const char* path : {"/health/", "/Health", "/%68ealth", "/", "", "/nowhere", "/models/", "/models//download",
                           "/models/tiny/download/", "/stt/batch/x", "//health"}) {
    SCOPED_TRACE(path);
    const Answer got = answer(request("GET", path));
    EXPECT_EQ(got.reply.status, 404u);
    EXPECT_EQ(got.reply.body, "");
    EXPECT_FALSE(got.header("allow"));
    EXPECT_FALSE(got.reached_handler);
  }
}

// OPTIONS is answered by the router itself, with no handler, even for an unknown path. "allow"
// appears only when the path exists.
TEST_F(RouterTest, AnswersOptionsToAnyPathWithThePreflightHeaders) {
  struct Case {
    std::string path;
    std::optional<std::string> allow;
  };
  const Case cases[] = {
      {"/health", "GET,HEAD"},
      {"/config", "GET,HEAD,POST"},
      {"/models", "GET,HEAD"},
      {"/gpus", "GET,HEAD"},
      {"/models/tiny/download", "POST"},
      {"/models/tiny/activate", "POST"},
      {"/models/tiny", "DELETE"},
      {"/stt", "GET,HEAD"},
      {"/stt/batch", "GET,HEAD"},
      {"/no/such/path", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Answer got = answer(request("OPTIONS", c.path));
    EXPECT_EQ(got.reply.status, 200u);
    EXPECT_EQ(got.reply.body, "");
    EXPECT_FALSE(got.reached_handler);
    EXPECT_EQ(got.header("access-control-allow-origin"), "*");
    // The allowed-methods header is one fixed list, the same for every path, unlike "allow".
    EXPECT_EQ(got.header("access-control-allow-methods"), "GET,POST,DELETE,OPTIONS");
    EXPECT_EQ(got.header("access-control-allow-headers"), "*");
    EXPECT_EQ(got.header("vary"), "origin, access-control-request-method, access-control-request-headers");
    EXPECT_EQ(got.header("allow"), c.allow);
    EXPECT_FALSE(got.header("access-control-max-age"));
    EXPECT_FALSE(got.header("access-control-allow-credentials"));
  }
}

// Router-made errors (404, 405, 400, 415), a handler's own reply and a HEAD all carry the same two
// CORS headers. The preflight-only headers appear only on OPTIONS.
TEST_F(RouterTest, PutsTheCorsHeadersOnEveryKindOfAnswer) {
  const HttpRequest requests[] = {
      request("GET", "/config"),
      request("GET", "/config", {{"origin", "https://example.org"}, {"access-control-request-headers", "x-a"}}),
      request("HEAD", "/config"),
      request("GET", "/missing"),
      request("PUT", "/health"),
      request("POST", "/models/%FF/activate"),
      request("POST", "/config", {{"content-type", "text/plain"}}, "{}"),
      request("POST", "/config", kJson, "{"),
      request("GET", "/stt"),
  };
  for (const HttpRequest& sent : requests) {
    SCOPED_TRACE(sent.method + " " + sent.path);
    const Answer got = answer(sent);
    // Every request here either gets a reply straight from the router or is a GET/HEAD "/config"
    // that `answer` runs, so a zero status would mean a handler was reached but never run.
    EXPECT_NE(got.reply.status, 0u);
    EXPECT_EQ(got.header("access-control-allow-origin"), "*");
    EXPECT_EQ(got.header("vary"), "origin, access-control-request-method, access-control-request-headers");
    EXPECT_FALSE(got.header("access-control-allow-methods"));
    EXPECT_FALSE(got.header("access-control-allow-headers"));
    EXPECT_FALSE(got.header("access-control-allow-credentials"));
    EXPECT_FALSE(got.header("access-control-expose-headers"));
  }
}

// HEAD reuses the GET handler and only sets `omit_body`, so headers and body match GET exactly.
// The expected text comes from the default configuration's language.
TEST_F(RouterTest, HeadRunsTheGetHandlerAndKeepsOnlyTheHeaders) {
  const Answer get = answer(request("GET", "/config"));
  const Answer head = answer(request("HEAD", "/config"));
  EXPECT_THAT(get.reply.body, HasSubstr(R"("language":"ko")"));
  EXPECT_TRUE(head.reply.omit_body);
  EXPECT_FALSE(get.reply.omit_body);
  EXPECT_EQ(head.reply.body, get.reply.body);  // sized for "content-length", never sent
  EXPECT_EQ(head.reply.headers, get.reply.headers);
}

// The `{name}` segment is percent-decoded and then checked as UTF-8 before dispatch. The cases
// cover a byte that never starts a sequence (FF), a truncated two-byte sequence (C3), a surrogate,
// an overlong encoding and a stray continuation byte (80).
TEST_F(RouterTest, RefusesANameThatDecodesToInvalidUtf8WithoutRunningTheHandler) {
  const std::pair<std::string, std::string> cases[] = {
      {"POST", "/models/%FF/activate"},
      {"POST", "/models/ok%C3/download"},
      {"DELETE", "/models/%ED%A0%80"},  // a UTF-16 surrogate
      {"DELETE", "/models/%C0%AF"},     // an overlong "/"
      {"POST", "/models/%80/download"},
  };
  for (const auto& [method, path] : cases) {
    SCOPED_TRACE(path);
    const Answer got = answer(request(method, path));
    EXPECT_EQ(got.reply.status, 400u);
    EXPECT_EQ(got.reply.body, "Invalid URL: Invalid UTF-8 in `name`");
    EXPECT_EQ(got.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(got.reached_handler);
  }
}

// The media type must be "application/json" or end in "+json", compared case-insensitively. A
// parameter must be well-formed, so "; charset" with no "=" fails. The body must be exactly one
// JSON value with valid UTF-8 in its strings and numbers that fit a double (1e999 fails), and a
// leading byte-order mark is refused.
TEST_F(RouterTest, ChecksTheJsonBodyBeforeTheHandlerRuns) {
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    unsigned status;
    std::string body_start;  // of the answer; "" when the handler answers
  };
  const std::string unsupported = "Expected request with `Content-Type: application/json`";
  const Case cases[] = {
      {std::nullopt, "{}", 415, unsupported},
      {"text/plain", "{}", 415, unsupported},
      {"application/jsonp", "{}", 415, unsupported},
      {"text/json", "{}", 415, unsupported},
      {"application/", "{}", 415, unsupported},
      {"application/json; charset", "{}", 415, unsupported},
      {"application/json", "{}", 200, ""},
      {"Application/JSON", "{}", 200, ""},
      {"application/json; charset=utf-8", "{}", 200, ""},
      {"application/merge-patch+json", "{}", 200, ""},
      {"application/json", "[1,2]", 200, ""},
      {"application/json", " null ", 200, ""},
      {"application/json", "{", 400, "Failed to parse the request body as JSON: "},
      {"application/json", "", 400, "Failed to parse the request body as JSON: "},
      {"application/json", "{} {}", 400, "Failed to parse the request body as JSON: "},
      {"application/json", "{\"a\":\"\xff\"}", 400, "Failed to parse the request body as JSON: "},
      {"application/json", "{\"gpu_device\":1e999}", 400, "Failed to parse the request body as JSON: "},
      {"application/json", "\xEF\xBB\xBF{}", 400, "Failed to parse the request body as JSON: "},
      {"application/json", "\xEF\xBB\xBF", 400, "Failed to parse the request body as JSON: "},
      // Only at the start is it a mark; inside a string it is a character like any other.
      {"application/json", "\"\xEF\xBB\xBF\"", 200, ""},
      {"text/plain", "{", 415, unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type.value_or("(none)") + " " + c.body);
    std::vector<std::pair<std::string, std::string>> headers;
    if (c.content_type) headers.emplace_back("content-type", *c.content_type);
    const Answer got = answer(request("POST", "/config", headers, c.body));
    // `status` is checked only for refused cases; a case that reaches the handler is not run, so
    // its listed 200 is never compared.
    EXPECT_EQ(got.reached_handler, c.body_start.empty());
    if (!c.body_start.empty()) {
      EXPECT_EQ(got.reply.status, c.status);
      EXPECT_THAT(got.reply.body, StartsWith(c.body_start));
      EXPECT_EQ(got.header("content-type"), "text/plain; charset=utf-8");
    }
  }
}

TEST_F(RouterTest, TakesABodyOfExactlyTheLimitAndRefusesOneCutShort) {
  // Two quotes around kMaxBodyBytes - 2 letters make a valid JSON string of exactly kMaxBodyBytes
  // bytes, which must still pass.
  std::string at_limit = "\"" + std::string(kMaxBodyBytes - 2, 'a') + "\"";
  EXPECT_TRUE(answer(request("POST", "/config", kJson, at_limit)).reached_handler);

  HttpRequest over = request("POST", "/config", kJson, std::string(kMaxBodyBytes, ' '));
  // The router decides "too large" from this flag, not from the body's length: the body itself is
  // only at the limit.
  over.body_over_limit = true;
  const Answer got = answer(over);
  EXPECT_EQ(got.reply.status, 413u);
  EXPECT_EQ(got.reply.body, "Failed to buffer the request body: length limit exceeded");
  EXPECT_FALSE(got.reached_handler);

  HttpRequest over_with_wrong_type = over;
  over_with_wrong_type.headers = {{"content-type", "text/plain"}};
  EXPECT_EQ(answer(over_with_wrong_type).reply.status, 415u);  // the type is checked first
}

// Routes declared without a JSON body skip both the content-type check and the size check, so a
// wrong type and an over-limit flag still reach the handler.
TEST_F(RouterTest, LeavesTheBodyAloneOnRoutesThatTakeNone) {
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/health"}, {"POST", "/models/tiny/download"}, {"POST", "/models/tiny/activate"},
           {"DELETE", "/models/tiny"}}) {
    SCOPED_TRACE(method + " " + path);
    HttpRequest sent = request(method, path, {{"content-type", "text/plain"}}, std::string(kMaxBodyBytes, '{'));
    sent.body_over_limit = true;
    EXPECT_TRUE(answer(sent).reached_handler);
  }
}

// The "connection" header is a comma-separated token list matched case-insensitively ("keep-alive,
// Upgrade"), and the "upgrade" value is matched case-insensitively too ("WebSocket").
TEST_F(RouterTest, HandsTheWebSocketPathsToTheHandshakeChecks) {
  const std::vector<std::pair<std::string, std::string>> upgrade{
      {"connection", "keep-alive, Upgrade"},
      {"upgrade", "WebSocket"},
      {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="},
      {"sec-websocket-version", "13"},
  };
  for (const char* path : {"/stt", "/stt/batch"}) {
    SCOPED_TRACE(path);
    const Dispatch dispatch = router_.dispatch(request("GET", path, upgrade));
    ASSERT_TRUE(std::holds_alternative<WebSocketUpgrade>(dispatch));
    // Both WebSocket paths must hand over the same session starter, compared as a function
    // pointer.
    EXPECT_EQ(std::get<WebSocketUpgrade>(dispatch).route.start, &start_stt_session);
  }

  // Without the upgrade headers, GET is refused with 400 and does not fall through to any handler.
  const Answer plain_get = answer(request("GET", "/stt"));
  EXPECT_FALSE(plain_get.upgraded);
  EXPECT_EQ(plain_get.reply.status, 400u);
  EXPECT_EQ(plain_get.reply.body, "Connection header did not include 'upgrade'");

  // HEAD on a WebSocket path is a 405 that still omits the body.
  const Answer head = answer(request("HEAD", "/stt", upgrade));
  EXPECT_FALSE(head.upgraded);
  EXPECT_EQ(head.reply.status, 405u);
  EXPECT_TRUE(head.reply.omit_body);

  // HTTP/2 has its own entry point. There a WebSocket must be opened with CONNECT, so the HTTP/1.1
  // upgrade GET gets a 405.
  for (const char* path : {"/stt", "/stt/batch"}) {
    SCOPED_TRACE(path);
    HttpRequest over_http2 = request("GET", path, upgrade);
    over_http2.version = HttpVersion::Http2;
    const Http2Dispatch dispatch = router_.dispatch_http2(over_http2);
    ASSERT_TRUE(std::holds_alternative<HttpReply>(dispatch));
    EXPECT_EQ(std::get<HttpReply>(dispatch).status, 405u);
    EXPECT_EQ(std::get<HttpReply>(dispatch).body, "Request method must be `CONNECT`");
  }
}

// The router's own work on a small table of its own: handlers that show what they got.
class RouterMechanics : public ::testing::Test {
 protected:
  // Each route entry gives a method, a path pattern, a handler and optionally `RouteBody::Json`.
  // `/echo` alone declares a JSON body, so only it receives the parsed body.
  RouterMechanics()
      : router_(
            {
                {"POST", "/echo", [](const RouteRequest& sent) -> RouteReply { return nlohmann::json{{"received", sent.body}}; },
                 RouteBody::Json},
                {"GET", "/written", [](const RouteRequest&) -> RouteReply { return JsonText{R"({"b":1,"a":2})"}; }},
                {"GET", "/items/{name}", [this](const RouteRequest& sent) -> RouteReply {
                   // The handler captures `this` and records the decoded name so tests can read it
                   // after dispatch. `last_name_` is declared before `router_`, so it already
                   // exists when the router is built.
                   last_name_ = sent.name;
                   return nlohmann::json(sent.name);
                 }},
                {"GET", "/items/list", [](const RouteRequest&) -> RouteReply { return nlohmann::json("list"); }},
                {"GET", "/broken", [](const RouteRequest&) -> RouteReply { throw std::runtime_error("device query broke"); }},
            },
            std::make_shared<config::AppState>(config::default_app_config())) {}

  Answer answer(const HttpRequest& sent) { return answer_of(router_.dispatch(sent), true); }

  // Cleared before each lookup, so a stale name cannot pass a later case.
  std::string last_name_;
  Router router_;
};

// A returned `nlohmann::json` is written compactly with keys sorted by byte ("Mid" sorts before
// "alpha"). Non-ASCII text stays raw UTF-8 and a tab is escaped. `JsonText` is sent verbatim,
// keeping its "b" before "a". The reply carries exactly these three headers, in this order.
TEST_F(RouterMechanics, WritesHandlerValuesAsCompactJsonWithSortedKeysAndTextAsGiven) {
  struct Case {
    HttpRequest sent;
    std::string body;
  };
  const Case cases[] = {
      {request("POST", "/echo", kJson, R"({"zeta":{"b":[3,1],"a":"한국어"},"alpha":"tab\there","Mid":null})"),
       R"({"received":{"Mid":null,"alpha":"tab\there","zeta":{"a":"한국어","b":[3,1]}}})"},
      {request("GET", "/written"), R"({"b":1,"a":2})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.path);
    const Answer got = answer(c.sent);
    EXPECT_EQ(got.reply.status, 200u);
    EXPECT_EQ(got.reply.headers, (std::vector<std::pair<std::string, std::string>>{
                                     {"content-type", "application/json"},
                                     {"access-control-allow-origin", "*"},
                                     {"vary", "origin, access-control-request-method, access-control-request-headers"}}));
    EXPECT_EQ(got.reply.body, c.body);
  }
}

// Decoding happens after matching: "%2F" becomes "/" inside the one captured name and does not
// split the path. Malformed escapes such as "%zz" and a trailing "%4" are kept literally, and
// "%25" yields "%".
TEST_F(RouterMechanics, PercentDecodesTheNameSegment) {
  struct Case {
    std::string path, name;
  };
  const Case cases[] = {
      {"/items/large%2Dv3", "large-v3"}, {"/items/a%20b", "a b"}, {"/items/%ED%95%9C", "한"},
      {"/items/100%25", "100%"},         {"/items/%zz%4", "%zz%4"}, {"/items/a%2Fb", "a/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    last_name_.clear();
    const Answer got = answer(request("GET", c.path));
    EXPECT_EQ(got.reply.status, 200u);
    EXPECT_EQ(last_name_, c.name);
  }
}

// An exception from a handler becomes a 500 with an empty body, so its message is never sent. The
// CORS header is still added.
TEST_F(RouterMechanics, AnswersAHandlerThatThrowsWithABare500) {
  const Answer got = answer(request("GET", "/broken"));
  EXPECT_TRUE(got.reached_handler);
  EXPECT_EQ(got.reply.status, 500u);
  EXPECT_EQ(got.reply.body, "");
  EXPECT_EQ(got.header("access-control-allow-origin"), "*");
}

// "/items/list" follows the `{name}` route in the table yet still wins, so precedence comes from
// literal segments, not from table order.
TEST_F(RouterMechanics, PrefersALiteralSegmentOverAParameter) {
  EXPECT_EQ(answer(request("GET", "/items/list")).reply.body, "\"list\"");
  EXPECT_EQ(answer(request("GET", "/items/tiny")).reply.body, "\"tiny\"");
}

}  // namespace
}  // namespace quellvox::server
