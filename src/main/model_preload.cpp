#include "main/model_preload.h"

#include <chrono>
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

// Loads the model config.json names, if its file is there.
Status load_configured_model() {
  Result<config::AppConfig> loaded = config::load_config();
  const config::AppConfig settings = loaded ? std::move(loaded).value() : config::default_app_config();

  const Result<std::filesystem::path> folder = config::models_dir();
  const models::ModelEntry* entry = models::find_model(settings.active_model);
  if (!folder || entry == nullptr || !platform::path_exists(*folder / std::string(entry->filename))) {
    log::info(log::target::kApp, "No whisper model found.");
    return {};
  }
  return stt::load_model(settings.active_model, settings.gpu_device);
}

}  // namespace

void preload_active_model() {
  std::this_thread::sleep_for(kStartDelay);
  // config.json is read at the preload's turn, after any load asked for before it, so
  // the preload loads what those loads have stored.
  const Status status =
      models::ENGINE_LOAD_SEQUENCE.run(models::ENGINE_LOAD_SEQUENCE.take_ticket(), load_configured_model);
  if (!status) {
    log::warn(log::target::kApp, "Failed to load whisper model: {}", status.message());
  }
}

}  // namespace quellvox::app
