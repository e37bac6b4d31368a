/*
 * Resolves a catalogue model name to its file in the configured models folder, loads that file
 * with whisper.cpp and puts the result into the process-wide WHISPER_CONTEXT slot. find_model_file
 * does every check that needs no reading. load_model then reads the file without holding any lock
 * and takes the slot's EngineLock only to swap the handle in. is_model_loaded reads the same slot
 * under the same lock, and a poisoned slot counts as empty.
 */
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

Result<std::filesystem::path> find_model_file(std::string_view name) {
  Result<std::filesystem::path> folder = config::models_dir();
  if (!folder) return std::move(folder).error();

  const Result<const models::ModelEntry*> entry = models::known_model(name);
  if (!entry) return entry.error();

  std::filesystem::path path = *folder / (*entry)->filename;
  // The error names both the catalogue name and the full path, so the user can see where the file
  // was expected.
  if (!platform::path_exists(path)) {
    return Error{fmt::format("Model '{}' not found at {}. Download it first.", name, path.string())};
  }
  return path;
}

Status load_model(std::string_view name, std::int32_t gpu_device) {
  Result<std::filesystem::path> found = find_model_file(name);
  if (!found) return std::move(found).error();
  const std::filesystem::path& path = *found;

  log::info(log::target::kStt, "Loading whisper model: {} from {} (gpu_device={})", name, path.string(),
            gpu_device);
  Result<ModelHandle> model = read_whisper_model(path, gpu_device);
  // A failed read returns before the lock is taken, so the model already in the slot stays there
  // and stays usable.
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

// A default std::stop_token can never be stopped, so this wait only ends with the lock and the
// optional always holds a value.
bool is_model_loaded() { return *is_model_loaded(std::stop_token{}); }

std::optional<bool> is_model_loaded(const std::stop_token& stop) {
  const std::optional<EngineLock> lock = WHISPER_CONTEXT.lock(stop);
  if (!lock) return std::nullopt;
  // A poisoned slot reports false even if a handle is still stored in it.
  return !lock->poisoned() && lock->value() != nullptr;
}

}  // namespace quellvox::stt
