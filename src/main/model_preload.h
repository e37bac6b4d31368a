#pragma once

#include "config/app_state.h"

namespace quellvox::app {

// The start-up preload: after a short pause, loads the model that the running
// configuration names as active, on its device, when its file is in the models folder.
// Blocks until that is done; logs what it found and any load failure.
void preload_active_model(config::AppState& state);

}  // namespace quellvox::app
