#include "stt/speech_engine.h"

#include <fmt/format.h>

#include <filesystem>
#include <utility>

#include "config/config_store.h"
#include "log/log.h"
#include "models/model_catalog.h"
#include "platform/file_status.h"
#include "stt/engine_slot.h"
#include "stt/whisper_model.h"

namespace quellvox::stt {

Status load_model(std::string_view name, std::int32_t gpu_device) {
  Result<std::filesystem::path> folder = config::models_dir();
  if (!folder) return std::move(folder).error();

  const Result<const models::ModelEntry*> entry = models::known_model(name);
  if (!entry) return entry.error();

  const std::filesystem::path path = *folder / (*entry)->filename;
  if (!platform::path_exists(path)) {
    return Error{fmt::format("Model '{}' not found at {}. Download it first.", name, path.string())};
  }

  log::info(log::target::kStt, "Loading whisper model: {} from {} (gpu_device={})", name, path.string(),
            gpu_device);
  Result<ModelHandle> model = read_whisper_model(path, gpu_device);
  if (!model) return std::move(model).error();

  {
    EngineLock lock(WHISPER_CONTEXT);
    // A poisoned engine takes no new model: no transcription could use it.
    if (lock.poisoned()) return Error{kPoisonedMessage};
    // The previous model is freed here, under the lock, unless a decoding state still holds it.
    lock.value() = std::move(*model);
  }

  log::info(log::target::kStt, "Whisper model '{}' loaded successfully", name);
  return {};
}

bool is_model_loaded() {
  EngineLock lock(WHISPER_CONTEXT);
  return !lock.poisoned() && lock.value() != nullptr;
}

}  // namespace quellvox::stt
