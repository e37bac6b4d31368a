#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "config/app_state.h"
#include "server/framework/http_reply.h"
#include "server/framework/http_request.h"

namespace quellvox::server {

struct ServerContext;

// What a route handler receives: the shared state and the request parts the framework
// has taken for it. The framework takes them before the handler runs and refuses the
// request itself when a part cannot be taken.
struct RouteRequest {
  config::AppState& state;
  std::string name = {};     // the percent-decoded "{name}" segment; empty on a path without one
  nlohmann::json body = {};  // the request body on a route that takes a JSON body; null otherwise
  // Requested once the client has gone; a handler that only reads may stop waiting then.
  std::stop_token stop = {};
};

// A route's value already written as JSON text, byte for byte what json_text writes of
// it, for a reply that is cheaper to put together as text.
struct JsonText {
  std::string text;
};

// What a handler returns when it stopped for a client that has gone: nothing is answered.
struct NoAnswer {};

// What a handler returns; the framework writes it as the JSON reply.
using RouteReply = std::variant<nlohmann::json, JsonText, NoAnswer>;

// Route handlers are plain blocking functions: they may wait for the configuration
// mutex, the engine, files or child processes, so the server runs them on its blocking
// pool.
using RouteHandler = std::function<RouteReply(const RouteRequest&)>;

// A WebSocket endpoint: the checks of its opening handshake and the session that takes the
// connection over once they pass.
struct WebSocketRoute {
  // Returns the refusal of the first check that fails, or nothing when the connection may
  // be upgraded.
  std::optional<HttpReply> (*check)(const HttpRequest& request);
  // Answers the upgrade request and runs the session on the connection. `received` holds
  // what the HTTP session has read past the upgrade request: the first bytes of the
  // WebSocket stream.
  void (*start)(boost::beast::tcp_stream stream, boost::beast::flat_buffer received,
                boost::beast::http::request<boost::beast::http::string_body> upgrade,
                std::shared_ptr<ServerContext> context);
};

// The request body a route takes, beyond a "{name}" segment, which every route with one
// in its path receives.
enum class RouteBody { None, Json };

// One row of the table: {"DELETE", "/models/{name}", handle_delete_model}.
struct Route {
  std::string method;  // "GET" also answers HEAD
  std::string path;    // e.g. "/models/{name}/download"
  std::variant<RouteHandler, WebSocketRoute> target;
  RouteBody body = RouteBody::None;
};

// The routes the server registers, in registration order.
using RouteTable = std::vector<Route>;

}  // namespace quellvox::server
