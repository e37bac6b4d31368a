/*
 * Tests how the router turns one HTTP request into a dispatch, against a table of the server's
 * paths whose handlers echo what they got and count each run. Every request goes through answer(),
 * which takes a direct reply as it is, runs a blocking call in place, and marks anything else as
 * an upgrade, so a test sees what a client would receive and whether a handler ran. The cases
 * cover method matching and the Allow list, byte-exact paths, CORS headers, JSON output, HEAD,
 * name decoding, body checks and limits, the WebSocket hand-off and a handler that throws.
 */
#include "server/router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

namespace quellvox::server {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

// What a client would receive for one request, handlers run in place.
struct Answer {
  HttpReply reply;
  bool upgraded = false;
  bool ran_handler = false;

  // Returns the value of the first header whose key equals `name` exactly, so the lowercase names
  // the tests ask for must be how the router writes them; nullopt when there is none, which lets
  // cases compare against std::nullopt for "no such header".
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : reply.headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

HttpRequest request(std::string method, std::string path, std::vector<std::pair<std::string, std::string>> headers = {},
                    std::string body = {}) {
  HttpRequest out;
  out.method = std::move(method);
  out.path = std::move(path);
  out.headers = std::move(headers);
  out.body = std::move(body);
  return out;
}

// The full table of the server's paths, each with a handler that echoes what it got.
class RouterTest : public ::testing::Test {
 protected:
  RouterTest() : router_(routes(), std::make_shared<config::AppState>(config::default_app_config())) {}

  // A reply the router gives directly leaves ran_handler false; only a blocking call can set it,
  // and only if a handler's counter moved while the call ran.
  Answer answer(const HttpRequest& sent) {
    Answer out;
    Dispatch dispatch = router_.dispatch(sent);
    if (auto* reply = std::get_if<HttpReply>(&dispatch)) {
      out.reply = std::move(*reply);
    } else if (auto* call = std::get_if<BlockingCall>(&dispatch)) {
      const int before = calls_;
      out.reply = (*call)();
      // Comparing the count before and after, rather than checking it is nonzero, keeps earlier
      // requests in the same test from counting.
      out.ran_handler = calls_ > before;
    } else {
      out.upgraded = true;
    }
    return out;
  }

  // Bumped by every handler in the table, including the one that throws; last_name_ keeps the
  // decoded name the last named handler got, for the percent-decoding cases.
  std::atomic<int> calls_ = 0;
  std::string last_name_;

 private:
  // Plain handlers answer the configured language, named ones echo their name, and the body
  // handler returns the parsed JSON under "received"; the /gpus handler throws, and the two /stt
  // paths are WebSocket routes with no handler.
  RouteTable routes() {
    auto plain = [this](config::AppState& state) {
      ++calls_;
      return nlohmann::json{{"status", "ok"}, {"language", state.lock().config().language}};
    };
    auto named = [this](config::AppState&, const std::string& name) {
      ++calls_;
      last_name_ = name;
      return nlohmann::json{{"name", name}};
    };
    auto body = [this](config::AppState&, const nlohmann::json& value) {
      ++calls_;
      return nlohmann::json{{"received", value}};
    };
    return {
        {"GET", "/health", JsonHandler(plain)},
        {"GET", "/models", JsonHandler(plain)},
        {"POST", "/models/{name}/download", NamedJsonHandler(named)},
        {"POST", "/models/{name}/activate", NamedJsonHandler(named)},
        {"DELETE", "/models/{name}", NamedJsonHandler(named)},
        {"GET", "/config", JsonHandler(plain)},
        {"POST", "/config", BodyJsonHandler(body)},
        {"GET", "/gpus", JsonHandler([this](config::AppState&) -> nlohmann::json {
           // Counts before throwing, so the 500 test can tell that the handler did run.
           ++calls_;
           throw std::runtime_error("device query broke");
         })},
        {"GET", "/stt", SttSocket{}},
        {"GET", "/stt/batch", SttSocket{}},
    };
  }

  Router router_;
};

// The content type a JSON body route accepts, for requests whose body should reach the handler.
const std::vector<std::pair<std::string, std::string>> kJson{{"content-type", "application/json"}};

// Allow lists a path's methods in a fixed order, with HEAD wherever GET is; methods match
// case-sensitively, so "get" is a 405 with the GET,HEAD list.
TEST_F(RouterTest, AnswersEachPathOnlyForItsMethodsAndListsThemInAllow) {
  struct Case {
    std::string method, path;
    unsigned status;
    std::optional<std::string> allow;
  };
  const Case cases[] = {
      {"GET", "/health", 200, std::nullopt},
      {"HEAD", "/health", 200, std::nullopt},
      {"PUT", "/health", 405, "GET,HEAD"},
      {"POST", "/gpus", 405, "GET,HEAD"},
      {"DELETE", "/config", 405, "GET,HEAD,POST"},
      {"GET", "/config", 200, std::nullopt},
      {"GET", "/models/tiny/download", 405, "POST"},
      {"HEAD", "/models/tiny/activate", 405, "POST"},
      {"POST", "/models/tiny/download", 200, std::nullopt},
      {"GET", "/models/tiny", 405, "DELETE"},
      {"DELETE", "/models/tiny", 200, std::nullopt},
      {"POST", "/stt", 405, "GET,HEAD"},
      {"PUT", "/stt/batch", 405, "GET,HEAD"},
      {"get", "/health", 405, "GET,HEAD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const Answer got = answer(request(c.method, c.path));
    EXPECT_EQ(got.reply.status, c.status);
    EXPECT_EQ(got.header("allow"), c.allow);
    // A 405 carries only the Allow header, never a body.
    if (c.status == 405) {
      EXPECT_EQ(got.reply.body, "");
    }
  }
}

// No normalising: a trailing or doubled slash, another case, a percent-encoded literal, an empty
// name segment or an extra segment each miss every route and get an empty 404 with no Allow and no
// handler run.
TEST_F(RouterTest, MatchesPathsByteForByteAndGivesAnEmpty404Otherwise) {
  for (const char* path : {"/health/", "/Health", "/%68ealth", "/", "", "/nowhere", "/models/", "/models//download",
                           "/models/tiny/download/", "/stt/batch/x", "//health"}) {
    SCOPED_TRACE(path);
    const Answer got = answer(request("GET", path));
    EXPECT_EQ(got.reply.status, 404u);
    EXPECT_EQ(got.reply.body, "");
    EXPECT_FALSE(got.header("allow"));
    EXPECT_FALSE(got.ran_handler);
  }
}

// OPTIONS is answered by the router itself for any path, even one with no route; Allow appears
// only when the path matches a route.
TEST_F(RouterTest, AnswersOptionsToAnyPathWithThePreflightHeaders) {
  struct Case {
    std::string path;
    std::optional<std::string> allow;
  };
  const Case cases[] = {
      {"/health", "GET,HEAD"},
      {"/config", "GET,HEAD,POST"},
      {"/models/tiny/download", "POST"},
      {"/models/tiny", "DELETE"},
      {"/stt", "GET,HEAD"},
      {"/no/such/path", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Answer got = answer(request("OPTIONS", c.path));
    EXPECT_EQ(got.reply.status, 200u);
    EXPECT_EQ(got.reply.body, "");
    EXPECT_FALSE(got.ran_handler);
    EXPECT_EQ(got.header("access-control-allow-origin"), "*");
    EXPECT_EQ(got.header("access-control-allow-methods"), "GET,POST,DELETE,OPTIONS");
    EXPECT_EQ(got.header("access-control-allow-headers"), "*");
    EXPECT_EQ(got.header("vary"), "origin, access-control-request-method, access-control-request-headers");
    EXPECT_EQ(got.header("allow"), c.allow);
    EXPECT_FALSE(got.header("access-control-max-age"));
    EXPECT_FALSE(got.header("access-control-allow-credentials"));
  }
}

// One request for each kind of answer: plain, with an origin, HEAD, 404, 405, bad name 400, 415,
// parse failure 400, failed handshake and a thrown handler; the preflight-only headers stay off
// all of them.
TEST_F(RouterTest, PutsTheCorsHeadersOnEveryKindOfAnswer) {
  const HttpRequest requests[] = {
      request("GET", "/health"),
      request("GET", "/health", {{"origin", "https://example.org"}, {"access-control-request-headers", "x-a"}}),
      request("HEAD", "/health"),
      request("GET", "/missing"),
      request("PUT", "/health"),
      request("POST", "/models/%FF/activate"),
      request("POST", "/config", {{"content-type", "text/plain"}}, "{}"),
      request("POST", "/config", kJson, "{"),
      request("GET", "/stt"),
      request("GET", "/gpus"),
  };
  for (const HttpRequest& sent : requests) {
    SCOPED_TRACE(sent.method + " " + sent.path);
    const Answer got = answer(sent);
    EXPECT_EQ(got.header("access-control-allow-origin"), "*");
    EXPECT_EQ(got.header("vary"), "origin, access-control-request-method, access-control-request-headers");
    EXPECT_FALSE(got.header("access-control-allow-methods"));
    EXPECT_FALSE(got.header("access-control-allow-headers"));
    EXPECT_FALSE(got.header("access-control-allow-credentials"));
    EXPECT_FALSE(got.header("access-control-expose-headers"));
  }
}

TEST_F(RouterTest, WritesHandlerValuesAsCompactJsonWithSortedKeys) {
  const Answer got = answer(request("POST", "/config", kJson,
                                    R"({"zeta":{"b":[3,1],"a":"한국어"},"alpha":"tab\there","Mid":null})"));
  EXPECT_EQ(got.reply.status, 200u);
  EXPECT_THAT(got.reply.headers, ::testing::Contains(Pair("content-type", "application/json")));
  EXPECT_EQ(got.reply.body, R"({"received":{"Mid":null,"alpha":"tab\there","zeta":{"a":"한국어","b":[3,1]}}})");
}

TEST_F(RouterTest, HeadRunsTheGetHandlerAndKeepsOnlyTheHeaders) {
  const Answer get = answer(request("GET", "/health"));
  const Answer head = answer(request("HEAD", "/health"));
  EXPECT_TRUE(head.ran_handler);
  // omit_body, not an empty body, is what marks a HEAD reply.
  EXPECT_TRUE(head.reply.omit_body);
  EXPECT_FALSE(get.reply.omit_body);
  EXPECT_EQ(head.reply.body, get.reply.body);  // sized for "content-length", never sent
  EXPECT_EQ(head.reply.headers, get.reply.headers);
}

// %2D gives "-", %25 gives "%", while %zz and a trailing %4 are not escapes and stay as written;
// %2F decodes to "/" inside the name without splitting the path into more segments.
TEST_F(RouterTest, PercentDecodesTheNameSegment) {
  struct Case {
    std::string method, path, name;
  };
  const Case cases[] = {
      {"POST", "/models/large%2Dv3/activate", "large-v3"},
      {"POST", "/models/a%20b/download", "a b"},
      {"DELETE", "/models/%ED%95%9C", "한"},
      {"POST", "/models/100%25/activate", "100%"},
      {"POST", "/models/%zz%4/activate", "%zz%4"},
      {"POST", "/models/a%2Fb/activate", "a/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Answer got = answer(request(c.method, c.path));
    EXPECT_EQ(got.reply.status, 200u);
    EXPECT_EQ(last_name_, c.name);
  }
}

// The decoded bytes are checked as UTF-8 before any handler runs: a lone 0xFF, a sequence cut
// short ("ok%C3"), a surrogate and an overlong form all fail.
TEST_F(RouterTest, RefusesANameThatDecodesToInvalidUtf8WithoutRunningTheHandler) {
  const std::pair<std::string, std::string> cases[] = {
      {"POST", "/models/%FF/activate"},
      {"POST", "/models/ok%C3/download"},
      {"DELETE", "/models/%ED%A0%80"},  // a UTF-16 surrogate
      {"DELETE", "/models/%C0%AF"},     // an overlong "/"
  };
  for (const auto& [method, path] : cases) {
    SCOPED_TRACE(path);
    const Answer got = answer(request(method, path));
    EXPECT_EQ(got.reply.status, 400u);
    EXPECT_EQ(got.reply.body, "Invalid URL: Invalid UTF-8 in `name`");
    EXPECT_EQ(got.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(got.ran_handler);
  }
}

// The media type matches case-insensitively, with parameters or a +json suffix, but
// "application/json; charset" without a value is refused; the body must be exactly one JSON value,
// padding spaces allowed, with no leading byte-order mark and no number beyond a double's range.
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
    EXPECT_EQ(got.reply.status, c.status);
    // An empty body_start stands for "the handler answered", so these two must agree case by case.
    EXPECT_EQ(got.ran_handler, c.body_start.empty());
    if (!c.body_start.empty()) {
      EXPECT_THAT(got.reply.body, StartsWith(c.body_start));
      EXPECT_EQ(got.header("content-type"), "text/plain; charset=utf-8");
    }
  }
}

// The body is a quote, kMaxBodyBytes - 2 letters and a quote: exactly the limit and a valid JSON
// string; were the limit 10, that would be 8 letters between two quotes.
TEST_F(RouterTest, TakesABodyOfExactlyTheLimitAndRefusesOneCutShort) {
  std::string at_limit = "\"" + std::string(kMaxBodyBytes - 2, 'a') + "\"";
  EXPECT_EQ(answer(request("POST", "/config", kJson, at_limit)).reply.status, 200u);

  HttpRequest over = request("POST", "/config", kJson, std::string(kMaxBodyBytes, ' '));
  // The router goes by the body_over_limit flag, not by the body's length: this body is itself no
  // longer than the one above.
  over.body_over_limit = true;
  const Answer got = answer(over);
  EXPECT_EQ(got.reply.status, 413u);
  EXPECT_EQ(got.reply.body, "Failed to buffer the request body: length limit exceeded");
  EXPECT_FALSE(got.ran_handler);

  HttpRequest over_with_wrong_type = over;
  over_with_wrong_type.headers = {{"content-type", "text/plain"}};
  EXPECT_EQ(answer(over_with_wrong_type).reply.status, 415u);  // the type is checked first
}

// A route that takes no body answers as usual whatever the flag says.
TEST_F(RouterTest, LeavesABodyOverTheLimitAloneOnRoutesThatTakeNone) {
  HttpRequest sent = request("GET", "/health");
  sent.body_over_limit = true;
  EXPECT_EQ(answer(sent).reply.status, 200u);
}

// "keep-alive, Upgrade" needs the token found inside a list and regardless of case, and
// "WebSocket" matches case-insensitively too; the key and version are the handshake's usual
// values.
TEST_F(RouterTest, HandsTheWebSocketPathsToTheHandshakeChecks) {
  const std::vector<std::pair<std::string, std::string>> upgrade{
      {"connection", "keep-alive, Upgrade"},
      {"upgrade", "WebSocket"},
      {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="},
      {"sec-websocket-version", "13"},
  };
  EXPECT_TRUE(answer(request("GET", "/stt", upgrade)).upgraded);
  EXPECT_TRUE(answer(request("GET", "/stt/batch", upgrade)).upgraded);

  const Answer plain_get = answer(request("GET", "/stt"));
  EXPECT_FALSE(plain_get.upgraded);
  EXPECT_EQ(plain_get.reply.status, 400u);
  EXPECT_EQ(plain_get.reply.body, "Connection header did not include 'upgrade'");

  // HEAD is not offered as an upgrade: it gets the 405 of its path, with the body left off as for
  // any HEAD.
  const Answer head = answer(request("HEAD", "/stt", upgrade));
  EXPECT_FALSE(head.upgraded);
  EXPECT_EQ(head.reply.status, 405u);
  EXPECT_TRUE(head.reply.omit_body);
}

// A thrown exception becomes a bare 500 with no body, and the CORS header is still added.
TEST_F(RouterTest, AnswersAHandlerThatThrowsWithABare500) {
  const Answer got = answer(request("GET", "/gpus"));
  EXPECT_TRUE(got.ran_handler);
  EXPECT_EQ(got.reply.status, 500u);
  EXPECT_EQ(got.reply.body, "");
  EXPECT_EQ(got.header("access-control-allow-origin"), "*");
}

// The parameter route is listed first, yet "/models/list" reaches the literal one, so table order
// does not decide between them.
TEST(RouterPaths, PrefersALiteralSegmentOverAParameter) {
  auto state = std::make_shared<config::AppState>(config::default_app_config());
  const RouteTable routes{
      {"GET", "/models/{name}",
       NamedJsonHandler([](config::AppState&, const std::string& name) { return nlohmann::json(name); })},
      {"GET", "/models/list", JsonHandler([](config::AppState&) { return nlohmann::json("list"); })},
  };
  const Router router(routes, state);
  auto body_of = [&](std::string path) {
    Dispatch dispatch = router.dispatch(request("GET", std::move(path)));
    // std::get throws if the dispatch is not a blocking call, which fails the test rather than
    // reading a wrong answer.
    return std::get<BlockingCall>(dispatch)().body;
  };
  EXPECT_EQ(body_of("/models/list"), "\"list\"");
  EXPECT_EQ(body_of("/models/tiny"), "\"tiny\"");
}

}  // namespace
}  // namespace quellvox::server
