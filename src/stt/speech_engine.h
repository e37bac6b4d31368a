#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string_view>

#include "common/result.h"

namespace quellvox::stt {

// The file of the catalogue model `name` in the models folder; or the error load_model
// gives for it before reading anything: the folder's error, an unknown name, a missing file.
Result<std::filesystem::path> find_model_file(std::string_view name);

// Reads the catalogue model `name` from the models folder and swaps it into the
// process-wide engine slot. Blocks for the whole load; a running transcription
// delays only the swap.
Status load_model(std::string_view name, std::int32_t gpu_device);

// Whether the engine slot holds a model. Waits while a transcription runs.
bool is_model_loaded();
// The same, but the wait ends when `stop` is requested, with nothing to tell.
std::optional<bool> is_model_loaded(const std::stop_token& stop);

}  // namespace quellvox::stt
