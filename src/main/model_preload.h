#pragma once

namespace quellvox::app {

// The start-up preload: after a short pause, loads the model that config.json names
// as active, when its file is in the models folder. Blocks until that is done; logs
// what it found and any load failure. Reads only the file, never the running state.
void preload_active_model();

}  // namespace quellvox::app
