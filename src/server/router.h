#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "config/app_state.h"
#include "server/http_reply.h"
#include "server/http_request.h"
#include "server/path_pattern.h"
#include "server/route.h"

namespace quellvox::server {

// The request passed the WebSocket handshake checks: the protocol layer hands the
// connection over to the transcription session.
struct SttUpgrade {};

// A route handler bound to its request parts. It blocks, so it must run on the blocking
// pool; it returns the finished answer, CORS headers included.
using BlockingCall = std::function<HttpReply()>;

// What the protocol layer does with a request: send an answer at once, run a handler
// on the blocking pool and send what it returns, or upgrade to a WebSocket.
using Dispatch = std::variant<HttpReply, BlockingCall, SttUpgrade>;

// Matches requests to routes and gives the framework's own answers: OPTIONS, 404, 405
// and the refused request parts, all with the CORS headers. Fixed once built and safe to
// use from any number of connections at once.
class Router {
 public:
  Router(const RouteTable& routes, std::shared_ptr<config::AppState> state);

  Dispatch dispatch(const HttpRequest& request) const;

 private:
  // One path of the table with the methods registered on it, in registration order.
  struct PathRoutes {
    PathPattern pattern;
    std::vector<std::pair<std::string, RouteHandler>> methods;
    std::string allow;  // the "allow" value: methods joined by ",", each GET followed by HEAD
  };

  Dispatch route(const HttpRequest& request) const;
  const PathRoutes* find_path(std::string_view path, std::vector<PathPattern::Capture>& captures) const;
  Dispatch run_handler(const RouteHandler& handler, const HttpRequest& request,
                       const std::vector<PathPattern::Capture>& captures) const;

  std::vector<PathRoutes> paths_;
  std::shared_ptr<config::AppState> state_;
};

}  // namespace quellvox::server
