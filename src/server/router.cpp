/*
 * Maps requests onto a table whose handlers come in several typed shapes. Each request ends as an
 * immediate reply, a blocking call, or an upgrade to the transcription socket. The constructor
 * groups routes by path string and builds each path's allow list. route() picks the path and
 * answers OPTIONS, 404 and 405 itself. run_handler() visits the handler variant, takes the request
 * parts that shape needs, and binds them into a blocking call. dispatch_as() drops the body of an
 * immediate answer to HEAD, and every reply built here carries CORS headers.
 */
#include "server/router.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <type_traits>

#include "log/log.h"
#include "server/cors_policy.h"
#include "server/json_body.h"
#include "server/json_reply.h"
#include "server/overloaded.h"
#include "server/plain_text_reply.h"
#include "server/stt_handshake.h"
#include "common/utf8.h"

namespace quellvox::server {
namespace {

HttpReply empty_reply(unsigned status) {
  HttpReply reply;
  reply.status = status;
  return reply;
}

HttpReply with_cors(HttpReply reply, CorsAnswer answer = CorsAnswer::Regular) {
  add_cors_headers(reply, answer);
  return reply;
}

// Runs the handler and writes its value as the answer. A handler that throws has
// failed in a way it does not report itself; its client gets a bare 500.
template <typename Call>
BlockingCall blocking_call(Call call, bool head) {
  // The reply type follows the handler's return type at compile time: a std::string is sent as
  // ready JSON text, and anything else is written by json_reply.
  return [call = std::move(call), head]() -> HttpReply {
    HttpReply reply;
    try {
      if constexpr (std::is_same_v<decltype(call()), std::string>) {
        reply = json_text_reply(call());
      } else {
        reply = json_reply(call());
      }
    } catch (const std::exception& error) {
      log::error(log::target::kServer, "Route handler failed: {}", error.what());
      reply = empty_reply(500);
    }
    // Set after the catch, so a 500 answer to HEAD also goes out without a body.
    reply.omit_body = head;
    return with_cors(std::move(reply));
  };
}

}  // namespace

Router::Router(const RouteTable& routes, std::shared_ptr<config::AppState> state) : state_(std::move(state)) {
  for (const Route& route : routes) {
    auto same_path = std::find_if(paths_.begin(), paths_.end(),
                                  [&](const PathRoutes& known) { return known.pattern.text() == route.path; });
    if (same_path == paths_.end()) {
      paths_.push_back({PathPattern(route.path), {}, {}});
      same_path = std::prev(paths_.end());
    }
    // Each method keeps a copy of its handler; "/config" with GET and then POST gives allow
    // "GET,HEAD,POST".
    same_path->methods.emplace_back(route.method, route.handler);
    if (!same_path->allow.empty()) same_path->allow += ',';
    same_path->allow += route.method == "GET" ? "GET,HEAD" : route.method;
  }
}

const Router::PathRoutes* Router::find_path(std::string_view path,
                                            std::vector<PathPattern::Capture>& captures) const {
  // A literal segment beats a parameter: of several matching paths, the one with the
  // fewest captures wins.
  const PathRoutes* best = nullptr;
  for (const PathRoutes& candidate : paths_) {
    auto found = candidate.pattern.match(path);
    if (!found) continue;
    // Only strictly fewer captures replace the best match so far; on a tie the path registered
    // first stays.
    if (best == nullptr || found->size() < captures.size()) {
      best = &candidate;
      captures = std::move(*found);
    }
  }
  return best;
}

Dispatch Router::dispatch(const HttpRequest& request) const { return dispatch_as<Dispatch>(request); }

Http2Dispatch Router::dispatch_http2(const HttpRequest& request) const {
  return dispatch_as<Http2Dispatch>(request);
}

template <class Outcome>
Outcome Router::dispatch_as(const HttpRequest& request) const {
  Outcome dispatch = route<Outcome>(request);
  // An answer to HEAD never carries a body, whoever gave it.
  if (auto* reply = std::get_if<HttpReply>(&dispatch); reply != nullptr && request.method == "HEAD") {
    reply->omit_body = true;
  }
  return dispatch;
}

template <class Outcome>
Outcome Router::route(const HttpRequest& request) const {
  std::vector<PathPattern::Capture> captures;
  const PathRoutes* path = find_path(request.path, captures);

  // Any OPTIONS request gets 200 with preflight CORS headers, even for an unknown path; allow is
  // added only when a path matched.
  if (request.method == "OPTIONS") {
    HttpReply reply = empty_reply(200);
    if (path != nullptr) reply.headers.emplace_back("allow", path->allow);
    return with_cors(std::move(reply), CorsAnswer::Preflight);
  }
  if (path == nullptr) return with_cors(empty_reply(404));

  std::string_view wanted = request.method;
  if (wanted == "HEAD") wanted = "GET";
  // HEAD is looked up as GET, and a method registered twice on one path runs its first handler.
  for (const auto& [method, handler] : path->methods) {
    if (method == wanted) return run_handler<Outcome>(handler, request, captures);
  }
  HttpReply refusal = empty_reply(405);
  refusal.headers.emplace_back("allow", path->allow);
  return with_cors(std::move(refusal));
}

template <class Outcome>
Outcome Router::run_handler(const RouteHandler& handler, const HttpRequest& request,
                            const std::vector<PathPattern::Capture>& captures) const {
  const bool head = request.method == "HEAD";
  return std::visit(
      Overloaded{
          [&](const JsonHandler& run) -> Outcome {
            // Each closure copies the shared state pointer, so the application state lives at
            // least as long as the blocking call.
            return blocking_call([run, state = state_] { return run(*state); }, head);
          },
          [&](const JsonTextHandler& run) -> Outcome {
            return blocking_call([run, state = state_] { return run(*state); }, head);
          },
          [&](const NamedJsonHandler& run) -> Outcome {
            // at(0) throws std::out_of_range when this handler type sits on a path with no
            // parameter, so it belongs only on paths with a "{name}" segment.
            const PathPattern::Capture& capture = captures.at(0);
            // "caf%C3%A9" decodes to valid UTF-8 and passes, while "%FF" leaves a lone invalid
            // byte and gets a 400.
            std::string name = percent_decode(capture.value);
            if (!utf8::is_valid(name)) {
              return with_cors(
                  plain_text_reply(400, fmt::format("Invalid URL: Invalid UTF-8 in `{}`", capture.name)));
            }
            return blocking_call([run, state = state_, name = std::move(name)] { return run(*state, name); },
                                 head);
          },
          [&](const BodyJsonHandler& run) -> Outcome {
            // The body is taken before the call is built, so a refused body is answered at once
            // and never reaches the handler pool.
            auto body = take_json_body(request);
            if (auto* refusal = std::get_if<HttpReply>(&body)) return with_cors(std::move(*refusal));
            return blocking_call(
                [run, state = state_, value = std::move(std::get<nlohmann::json>(body))] {
                  return run(*state, value);
                },
                head);
          },
          [&](const SttSocket&) -> Outcome {
            // HTTP/2 carries no upgrade here, so the socket route answers 405 there.
            if constexpr (std::is_same_v<Outcome, Http2Dispatch>) {
              return with_cors(plain_text_reply(405, "Request method must be `CONNECT`"));
            } else {
              if (auto refusal = check_stt_handshake(request)) return with_cors(std::move(*refusal));
              // Reached only over HTTP/1.x, once every handshake check has passed.
              return SttUpgrade{};
            }
          },
      },
      handler);
}

}  // namespace quellvox::server
