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
// on the device stored when it was asked for, then stores and saves `name` as the active
// model, and answers {"model":name,"status":"activated"}; or the load's {"error":...},
// with the stored name left as it was. A POST "/config" that sets "active_model" while
// the activation is in line stands over it: the activation still answers "activated"
// once its model is in, but stores nothing. A request whose client has gone while it
// waited for the configuration or for its turn is not carried out; once its load has
// begun, the load runs to its end unanswered.
RouteReply handle_activate_model(const RouteRequest& request);

// DELETE "/models/{name}": removes a catalogue model's file unless it is the active model
// or an activation of it is in line, either of which may leave it named in config.json.
// A request whose client has gone while it waited for the configuration is not carried out.
RouteReply handle_delete_model(const RouteRequest& request);

}  // namespace quellvox::server
