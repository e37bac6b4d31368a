#include "main/model_preload.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "config/config_store.h"
#include "log/log.h"
#include "models/load_sequence.h"
#include "models/model_catalog.h"
#include "platform/file_status.h"
#include "stt/speech_engine.h"

namespace quellvox::app {
namespace {

constexpr std::chrono::milliseconds kStartDelay{500};

// Loads the model the running configuration names, if its file is there.
Status load_configured_model(config::AppState& state) {
  const config::ActiveModel active = state.active_model();
  const Result<std::filesystem::path> folder = config::models_dir();
  const models::ModelEntry* entry = models::find_model(active.name);
  if (!folder || entry == nullptr || !platform::path_exists(*folder / std::string(entry->filename))) {
    log::info(log::target::kApp, "No whisper model found.");
    return {};
  }
  return stt::load_model(active.name, active.gpu_device);
}

}  // namespace

void preload_active_model(config::AppState& state) {
  std::this_thread::sleep_for(kStartDelay);
  // The configuration is read at the preload's turn, after any load asked for before it,
  // so the preload loads what those loads have left: an activation whose save failed
  // included.
  const Status status = models::ENGINE_LOAD_SEQUENCE.run([&state] { return load_configured_model(state); });
  if (!status) {
    log::warn(log::target::kApp, "Failed to load whisper model: {}", status.message());
  }
}

}  // namespace quellvox::app
