#include <cstdio>
#include <cstdint>
#include <memory>
#include <utility>

#include "app_context.h"
#include "config/app_state.h"
#include "config/config_store.h"
#include "log/log_output.h"
#include "main/context_thread.h"
#include "main/desktop_app.h"
#include "main/framework_log.h"
#include "main/second_instance.h"
#include "main/setup_app.h"
#include "log/log.h"
#include "platform/open_file_limit.h"
#include "platform/standard_descriptors.h"

int main(int argc, char** argv) {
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
  app::route_framework_log();
  if (Status raised = platform::raise_open_file_limit(); !raised) {
    log::warn(log::target::kApp, "Open file limit not raised: {}", raised.message());
  }

  Result<config::AppConfig> loaded = config::load_config();
  config::AppConfig settings = loaded ? std::move(loaded).value() : config::default_app_config();
  const std::uint16_t port = settings.port;
  auto state = std::make_shared<config::AppState>(std::move(settings));

  app::AppBuilder builder;
  builder.on_second_instance = app::on_second_instance;
  builder.update_facility = true;
  builder.managed_state = state;
  builder.setup = [state = std::move(state), port](const tray::AppHandle& handle) mutable {
    app::setup_app(handle, std::move(state), port);
  };

  app_context::AppContext context = app::build_generated_context_on_thread(app_context::embedded_assets());
  // argv only travels to a running instance, which ignores it.
  const Error failure = app::run(std::move(builder), std::move(context), argc, argv);
  std::fprintf(stderr, "error running Quellvox Desktop: %s\n", failure.message.c_str());
  return 101;
}
