#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <thread>

#include "config/app_state.h"
#include "config/config_store.h"
#include "log/log.h"
#include "log/log_output.h"
#include "main/context_thread.h"
#include "main/model_preload.h"
#include "platform/standard_descriptors.h"
#include "server/auto_start.h"
#include "server/server.h"

namespace {

// SIGINT and SIGTERM are taken by sigwait on the main thread alone: they are blocked
// before any other thread starts, and threads inherit the mask.
sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

int main() {
  using namespace quellvox;
  // Before any thread or descriptor is made: a missing standard output must not be
  // handed to the first socket or event the program opens, with the log lines after it.
  if (Status opened = platform::open_missing_standard_descriptors(); !opened) {
    std::fprintf(stderr, "%s\n", opened.message().c_str());
    return 101;
  }
  // Also makes the process ignore SIGPIPE.
  if (Status installed = log::install_log_output(); !installed) {
    std::fprintf(stderr, "%s\n", installed.message().c_str());
    return 101;
  }
  const sigset_t signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Result<config::AppConfig> loaded = config::load_config();
  config::AppConfig settings = loaded ? std::move(loaded).value() : config::default_app_config();
  const std::uint16_t port = settings.port;
  auto state = std::make_shared<config::AppState>(std::move(settings));
  // For the tray and the settings window; built once, read-only from here on.
  const app_context::AppContext context =
      app::build_generated_context_on_thread(app_context::embedded_assets());

  server::sync_auto_start();
  std::thread([state, port] { server::start_server(state, port); }).detach();
  state.reset();
  std::thread(app::preload_active_model).detach();
  log::info(log::target::kApp, "Quellvox Desktop started on port {}", port);

  int received = 0;
  sigwait(&signals, &received);
  // The server and the engine are not shut down one by one: the process ends with them.
  std::fflush(stdout);
  std::_Exit(0);
}
