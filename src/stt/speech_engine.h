#pragma once

#include <cstdint>
#include <string_view>

#include "common/result.h"

namespace quellvox::stt {

// Reads the catalogue model `name` from the models folder and swaps it into the
// process-wide engine slot. Blocks for the whole load; a running transcription
// delays only the swap.
Status load_model(std::string_view name, std::int32_t gpu_device);

// Whether the engine slot holds a model. Waits while a transcription runs.
bool is_model_loaded();

}  // namespace quellvox::stt
