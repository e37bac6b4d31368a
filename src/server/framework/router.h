#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "config/app_state.h"
#include "server/framework/http_reply.h"
#include "server/framework/http_request.h"
#include "server/framework/path_pattern.h"
#include "server/framework/route.h"

namespace quellvox::server {

// The request passed the handshake checks of a WebSocket route: the protocol layer hands
// the connection over to the route's session.
struct WebSocketUpgrade {
  WebSocketRoute route;
};

// A route handler bound to its request parts. It blocks, so it must run on the blocking
// pool; it returns the finished answer, CORS headers included. The stop token is
// requested once the client has gone.
using BlockingCall = std::function<HttpReply(std::stop_token)>;

// What the HTTP/1.x layer does with a request: send an answer at once, run a handler
// on the blocking pool and send what it returns, or upgrade to a WebSocket.
using Dispatch = std::variant<HttpReply, BlockingCall, WebSocketUpgrade>;
// What the HTTP/2 layer does with a request: HTTP/2 carries no upgrade.
using Http2Dispatch = std::variant<HttpReply, BlockingCall>;

// Matches requests to routes and gives the framework's own answers: OPTIONS, 404, 405
// and the refused request parts, all with the CORS headers. Fixed once built and safe to
// use from any number of connections at once.
class Router {
 public:
  Router(const RouteTable& routes, std::shared_ptr<config::AppState> state);

  Dispatch dispatch(const HttpRequest& request) const;
  // The same for a request that came over HTTP/2, where the WebSocket endpoints refuse
  // every request: the extended CONNECT method they would need is not offered.
  Http2Dispatch dispatch_http2(const HttpRequest& request) const;

 private:
  // One path of the table with the routes registered on it, in registration order.
  struct PathRoutes {
    PathPattern pattern;
    std::vector<Route> routes;
    std::string allow;  // the "allow" value: methods joined by ",", each GET followed by HEAD
  };

  // Outcome is Dispatch or Http2Dispatch.
  template <class Outcome>
  Outcome dispatch_as(const HttpRequest& request) const;
  template <class Outcome>
  Outcome route(const HttpRequest& request) const;
  const PathRoutes* find_path(std::string_view path, std::vector<PathPattern::Capture>& captures) const;
  template <class Outcome>
  Outcome run_route(const Route& route, const HttpRequest& request,
                    const std::vector<PathPattern::Capture>& captures) const;

  std::vector<PathRoutes> paths_;
  std::shared_ptr<config::AppState> state_;
};

}  // namespace quellvox::server
