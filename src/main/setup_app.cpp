#include "main/setup_app.h"

#include <thread>
#include <utility>

#include "log/log.h"
#include "main/model_preload.h"
#include "platform/spawn_thread.h"
#include "server/auto_start/auto_start.h"
#include "server/server.h"
#include "tray/setup_tray.h"

namespace quellvox::app {

void setup_app(const tray::AppHandle& app, std::shared_ptr<config::AppState> state, std::uint16_t port) {
  server::sync_auto_start();
  tray::setup_tray(app);
  platform::spawn_thread<std::thread>([state = std::move(state), port]() mutable {
    server::start_server(std::move(state), port);
  }).detach();
  platform::spawn_thread<std::thread>(preload_active_model).detach();
  log::info(log::target::kApp, "Quellvox Desktop started on port {}", port);
}

}  // namespace quellvox::app
