/*
 * Turns each request into the framework's next step: an immediate reply, a blocking call for the
 * handler pool, or a WebSocket upgrade. The constructor groups the route table by path string.
 * route() picks the matching path with the fewest captures and answers OPTIONS, 404 and 405
 * itself. run_route() takes the decoded name and the JSON body before binding them to the handler.
 * dispatch_as() serves both the HTTP/1.x and HTTP/2 entry points, and every reply built here
 * carries CORS headers.
 */
#include "server/framework/router.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <type_traits>

#include "common/overloaded.h"
#include "common/utf8.h"
#include "log/log.h"
#include "server/framework/cors_policy.h"
#include "server/framework/json_body.h"
#include "server/framework/json_reply.h"
#include "server/framework/plain_text_reply.h"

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
BlockingCall blocking_call(RouteHandler handler, std::shared_ptr<config::AppState> state, std::string name,
                           nlohmann::json body, bool head) {
  // Name and body are moved into the handler's RouteRequest, so only the first call of the
  // returned function hands them over; the stop token given to that call becomes
  // RouteRequest::stop.
  return [handler = std::move(handler), state = std::move(state), name = std::move(name), body = std::move(body),
          head](std::stop_token stop) mutable -> HttpReply {
    HttpReply reply;
    try {
      // A JSON value is written by json_reply, ready text is sent as it is, and NoAnswer yields an
      // empty reply marked unanswered.
      reply = std::visit(Overloaded{
                             [](const nlohmann::json& value) { return json_reply(value); },
                             [](JsonText&& written) { return json_text_reply(std::move(written.text)); },
                             [](NoAnswer) {
                               HttpReply none;
                               none.unanswered = true;
                               return none;
                             },
                         },
                         handler(RouteRequest{*state, std::move(name), std::move(body), std::move(stop)}));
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
    // Routes with equal path strings share one entry, and the first route on a path fixes that
    // path's place in paths_.
    auto same_path = std::find_if(paths_.begin(), paths_.end(),
                                  [&](const PathRoutes& known) { return known.pattern.text() == route.path; });
    if (same_path == paths_.end()) {
      paths_.push_back({PathPattern(route.path), {}, {}});
      same_path = std::prev(paths_.end());
    }
    same_path->routes.push_back(route);
    if (!same_path->allow.empty()) same_path->allow += ',';
    // For "/config" registered with GET and then POST, allow becomes "GET,HEAD,POST"; a method
    // registered twice on one path is listed twice.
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
    // Only strictly fewer captures replace the best match so far, so on a tie the path registered
    // first stays. captures is overwritten only together with best, so it always belongs to the
    // returned path.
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
    // This covers immediate replies only; a BlockingCall marks its own reply through its head
    // flag.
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
  // HEAD runs the GET route, and the first route registered with the wanted method wins.
  if (wanted == "HEAD") wanted = "GET";
  for (const Route& route : path->routes) {
    if (route.method == wanted) return run_route<Outcome>(route, request, captures);
  }
  HttpReply refusal = empty_reply(405);
  refusal.headers.emplace_back("allow", path->allow);
  return with_cors(std::move(refusal));
}

template <class Outcome>
Outcome Router::run_route(const Route& route, const HttpRequest& request,
                          const std::vector<PathPattern::Capture>& captures) const {
  if (const auto* handler = std::get_if<RouteHandler>(&route.target)) {
    std::string name;
    // Only the first capture becomes the name. "caf%C3%A9" decodes to valid UTF-8, while "%FF"
    // leaves a lone invalid byte and is refused with 400, naming the parameter.
    if (!captures.empty()) {
      name = percent_decode(captures.front().value);
      if (!utf8::is_valid(name)) {
        return with_cors(
            plain_text_reply(400, fmt::format("Invalid URL: Invalid UTF-8 in `{}`", captures.front().name)));
      }
    }
    nlohmann::json body;
    // The body is taken before any BlockingCall exists, so a refused body is answered at once and
    // never occupies the handler pool.
    if (route.body == RouteBody::Json) {
      auto taken = take_json_body(request);
      if (auto* refusal = std::get_if<HttpReply>(&taken)) return with_cors(std::move(*refusal));
      body = std::move(std::get<nlohmann::json>(taken));
    }
    return blocking_call(*handler, state_, std::move(name), std::move(body), request.method == "HEAD");
  }
  // Over HTTP/2 a WebSocket route answers 405 without running its handshake check.
  if constexpr (std::is_same_v<Outcome, Http2Dispatch>) {
    return with_cors(plain_text_reply(405, "Request method must be `CONNECT`"));
  } else {
    const auto& socket = std::get<WebSocketRoute>(route.target);
    if (auto refusal = socket.check(request)) return with_cors(std::move(*refusal));
    return WebSocketUpgrade{socket};
  }
}

}  // namespace quellvox::server
