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

}  // namespace

void preload_active_model() {
  std::this_thread::sleep_for(kStartDelay);
  // Taken before config.json is read: an activation that stores its model after this
  // point holds a newer ticket, so its model is the one the engine keeps.
  const models::LoadSequence::Ticket ticket = models::ENGINE_LOAD_SEQUENCE.take_ticket();
  Result<config::AppConfig> loaded = config::load_config();
  const config::AppConfig settings = loaded ? std::move(loaded).value() : config::default_app_config();

  const Result<std::filesystem::path> folder = config::models_dir();
  const models::ModelEntry* entry = models::find_model(settings.active_model);
  if (!folder || entry == nullptr || !platform::path_exists(*folder / std::string(entry->filename))) {
    log::info(log::target::kApp, "No whisper model found.");
    return;
  }
  const Status status = models::ENGINE_LOAD_SEQUENCE.run(
      ticket, [&] { return stt::load_model(settings.active_model, settings.gpu_device); });
  if (!status) {
    log::warn(log::target::kApp, "Failed to load whisper model: {}", status.message());
  }
}

}  // namespace quellvox::app
