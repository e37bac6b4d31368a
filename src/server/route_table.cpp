/*
 * Builds the server's route table; each row wraps its function in the handler type that decides
 * which request parts it receives.
 */
#include "server/route_table.h"

#include "server/config_routes.h"
#include "server/health_routes.h"
#include "server/model_routes.h"

namespace quellvox::server {

// Row order sets each path's allow list, for example "GET,HEAD,POST" for "/config"; both /stt
// paths hand the connection to the transcription socket.
RouteTable server_routes() {
  return {
      {"GET", "/health", JsonHandler(handle_health)},
      {"GET", "/gpus", JsonHandler(handle_list_gpus)},
      {"GET", "/stt", SttSocket{}},
      {"GET", "/stt/batch", SttSocket{}},
      {"GET", "/models", JsonTextHandler(handle_list_models)},
      {"POST", "/models/{name}/download", NamedJsonHandler(handle_download_model)},
      {"POST", "/models/{name}/activate", NamedJsonHandler(handle_activate_model)},
      {"DELETE", "/models/{name}", NamedJsonHandler(handle_delete_model)},
      {"GET", "/config", JsonHandler(handle_get_config)},
      {"POST", "/config", BodyJsonHandler(handle_update_config)},
  };
}

}  // namespace quellvox::server
