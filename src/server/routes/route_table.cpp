/*
 * Builds the server's route table as literal rows of method, path and handler. Both speech paths
 * use the handler made by stt_socket().
 */
#include "server/routes/route_table.h"

#include "server/routes/config_routes.h"
#include "server/routes/health_routes.h"
#include "server/routes/model_routes.h"
#include "server/websocket/websocket_session.h"

namespace quellvox::server {

// Only the POST /config row carries RouteBody::Json. The three model routes share the "{name}"
// segment, which their handlers read as request.name.
RouteTable server_routes() {
  return {
      {"GET", "/health", handle_health},
      {"GET", "/gpus", handle_list_gpus},
      {"GET", "/stt", stt_socket()},
      {"GET", "/stt/batch", stt_socket()},
      {"GET", "/models", handle_list_models},
      {"POST", "/models/{name}/download", handle_download_model},
      {"POST", "/models/{name}/activate", handle_activate_model},
      {"DELETE", "/models/{name}", handle_delete_model},
      {"GET", "/config", handle_get_config},
      {"POST", "/config", handle_update_config, RouteBody::Json},
  };
}

}  // namespace quellvox::server
