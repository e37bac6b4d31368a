#pragma once

#include <nlohmann/json.hpp>

#include "server/framework/route.h"

namespace quellvox::server {

// GET "/config": the whole configuration in its JSON form. A request whose client has
// gone stops waiting for the configuration and is not answered.
RouteReply handle_get_config(const RouteRequest& request);

// POST "/config": applies "gpu_device", "language", "auto_start" and "active_model" from
// a JSON object body and rewrites config.json. A changed device is stored and saved,
// the active model is reloaded on it and the other keys are left alone:
// {"gpu_reloaded":true,"status":"updated"}. Otherwise the other keys are applied:
// {"status":"updated"}. A body of another kind, and values of another type, change nothing.
// The reload runs after the loads asked for before it, with the active model they left
// and the device stored at its turn; one still waiting when another device change comes
// is superseded by that change's, and its reply waits for that one. A request whose
// client has gone while it waited for the configuration changes nothing and is not
// answered; one that has stored its device is not answered either, but its reload runs.
RouteReply handle_update_config(const RouteRequest& request);

}  // namespace quellvox::server
