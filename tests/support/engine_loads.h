#pragma once

#include <stop_token>
#include <thread>

#include "models/load_sequence.h"

namespace quellvox::testing {

// Serves the engine's loads on a thread of the test's own while it lives, as the program
// does on a thread it keeps for them; a test that loads through the routes or the preload
// holds one. Link the models library.
class EngineLoads {
 private:
  std::jthread server_{[](const std::stop_token& stop) { models::ENGINE_LOAD_SEQUENCE.serve(stop); }};
};

}  // namespace quellvox::testing
