#pragma once

#include <nlohmann/json.hpp>

#include "server/framework/route.h"

namespace quellvox::server {

// GET "/health": the status, the configured model and language, whether a model is
// loaded, and the graphics hardware. Holds the configuration lock throughout: across
// the first NVIDIA query of the process and across the wait for the engine, which a
// running transcription holds until it ends. A request whose client has gone stops
// waiting and is not answered.
RouteReply handle_health(const RouteRequest& request);

// GET "/gpus": {"gpus":[...]} with the machine's display controllers, read afresh,
// or the single CPU entry. Uses nothing of the state.
nlohmann::json handle_list_gpus(const RouteRequest& request);

}  // namespace quellvox::server
