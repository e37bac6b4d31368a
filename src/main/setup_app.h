#pragma once

#include <cstdint>
#include <memory>

#include "config/app_state.h"
#include "tray/app_handle.h"

namespace quellvox::app {

// The one-time set-up, on the main thread once the event loop is ready: registers
// auto-start again when config.json asks for it, gives the tray its menu and handlers,
// starts the engine's loads, the start-up preload and the local server on `port` on
// threads of their own, and logs the start line. Waits for none of what it starts.
void setup_app(const tray::AppHandle& app, std::shared_ptr<config::AppState> state, std::uint16_t port);

}  // namespace quellvox::app
