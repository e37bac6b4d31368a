#include "main/setup_app.h"

#include <pthread.h>

#include <thread>
#include <utility>

#include "log/log.h"
#include "main/model_preload.h"
#include "models/load_sequence.h"
#include "platform/spawn_thread.h"
#include "server/auto_start/auto_start.h"
#include "server/server.h"
#include "tray/setup_tray.h"

namespace quellvox::app {

void setup_app(const tray::AppHandle& app, std::shared_ptr<config::AppState> state, std::uint16_t port) {
  server::sync_auto_start();
  tray::setup_tray(app);
  // The engine's loads run on a thread of their own, for the program's whole run, so that
  // nobody who asked for one holds a thread while it waits in line.
  platform::spawn_thread<std::thread>([] {
    pthread_setname_np(pthread_self(), "model loads");
    models::ENGINE_LOAD_SEQUENCE.serve();
  }).detach();
  platform::spawn_thread<std::thread>([state, port]() mutable { server::start_server(std::move(state), port); })
      .detach();
  platform::spawn_thread<std::thread>([state = std::move(state)] { preload_active_model(*state); }).detach();
  log::info(log::target::kApp, "Quellvox Desktop started on port {}", port);
}

}  // namespace quellvox::app
