#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "server/framework/route.h"

namespace quellvox::server {

// GET "/models": {"models":[...]} with the nine catalogue models, or {"error":...}, as
// JSON text. The folder, config.json and each model file are looked at on every call.
JsonText handle_list_models(const RouteRequest& request);

// POST "/models/{name}/download": starts a background download and answers at once
// with {"model":name,"status":"downloading"}; the outcome reaches only the log.
nlohmann::json handle_download_model(const RouteRequest& request);

// POST "/models/{name}/activate": loads the model after the loads asked for before it,
// then stores and saves `name` as the active model, and answers
// {"model":name,"status":"activated"}; or the load's {"error":...}, with the stored name
// left as it was. A request whose client has gone while it waited for the configuration
// or for its turn is not carried out.
RouteReply handle_activate_model(const RouteRequest& request);

// DELETE "/models/{name}": removes a catalogue model's file unless it is the active model.
// A request whose client has gone while it waited for the configuration is not carried out.
RouteReply handle_delete_model(const RouteRequest& request);

}  // namespace quellvox::server
