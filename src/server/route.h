#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "config/app_state.h"

namespace quellvox::server {

// Route handlers are plain blocking functions: they may wait for the configuration
// mutex, the engine, files or child processes, so the server runs them on its blocking
// pool. The framework takes the request parts first and refuses the request itself when
// a part cannot be taken.
using JsonHandler = std::function<nlohmann::json(config::AppState&)>;
// Returns its value already written as the reply's JSON text, for a reply that is cheaper
// to put together as text than as a value; the text must be what json_text writes.
using JsonTextHandler = std::function<std::string(config::AppState&)>;
// Receives the percent-decoded "{name}" segment.
using NamedJsonHandler = std::function<nlohmann::json(config::AppState&, const std::string& name)>;
// Receives the request body as one JSON document.
using BodyJsonHandler = std::function<nlohmann::json(config::AppState&, const nlohmann::json& body)>;
// The WebSocket transcription endpoint: the handshake is checked, then the connection
// is handed to the session.
struct SttSocket {};

using RouteHandler = std::variant<JsonHandler, JsonTextHandler, NamedJsonHandler, BodyJsonHandler, SttSocket>;

// A row names its handler's type, as in {"DELETE", "/models/{name}",
// NamedJsonHandler(handle_delete_model)}: a JSON value converts to text and back, so a
// bare function could fit both of the one-part handler types.
struct Route {
  std::string method;  // "GET" also answers HEAD
  std::string path;    // e.g. "/models/{name}/download"
  RouteHandler handler;
};

// The routes the server registers, in registration order.
using RouteTable = std::vector<Route>;

}  // namespace quellvox::server
