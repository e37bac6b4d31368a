#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_context.h"
#include "common/result.h"
#include "config/app_state.h"
#include "tray/app_handle.h"

namespace quellvox::app {

// What start-up registers before the application is built; run() builds and runs it.
struct AppBuilder {
  // The single-instance guard: a later launch hands its arguments and working folder to
  // the running instance, which passes them here.
  std::function<void(std::vector<std::string> arguments, std::string working_folder)> on_second_instance;
  // The update facility, initialised with the context's settings for it.
  bool update_facility = false;
  // Kept for the application's life.
  std::shared_ptr<config::AppState> managed_state;
  // Runs once on the main thread when the event loop is ready, before any other event.
  std::function<void(const tray::AppHandle&)> setup;
};

// Builds the application on the display (GTK), the session bus (the single-instance
// guard: the application id's bus name) and the tray icon of the context, then runs
// its event loop on this thread. A launch that finds the running instance hands over
// and ends with exit code 0; otherwise the process ends with exit code 0 when the loop
// ends (the quit item, the settings window closed, SIGTERM or SIGINT). Returns only
// when the application cannot be built, with why.
Error run(AppBuilder builder, app_context::AppContext context, int argc, char** argv);

}  // namespace quellvox::app
