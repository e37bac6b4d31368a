#pragma once

#include <cstdint>
#include <memory>

#include "config/app_state.h"

namespace quellvox::server {

// The local server task: serves the program's routes on 127.0.0.1:port with network
// threads of its own and does not return while it serves. When the listener cannot be
// set up it logs why and returns; nothing is retried.
void start_server(std::shared_ptr<config::AppState> state, std::uint16_t port);

}  // namespace quellvox::server
