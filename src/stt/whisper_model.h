#pragma once

#include <cstdint>
#include <filesystem>

#include "common/result.h"
#include "stt/engine_slot.h"

namespace quellvox::stt {

// Reads a model file with whisper.cpp into a new handle, without a decoding state.
// Takes no lock. Fails with "Failed to load whisper model: InitError".
Result<ModelHandle> read_whisper_model(const std::filesystem::path& path, std::int32_t gpu_device);

}  // namespace quellvox::stt
