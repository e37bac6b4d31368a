#pragma once

#include <memory>

#include "common/poisonable_mutex.h"

struct whisper_context;

namespace quellvox::stt {

// A loaded whisper.cpp model. The last reference frees it with whisper_free.
using ModelHandle = std::shared_ptr<whisper_context>;

// The process-wide engine: the loaded model behind the engine lock, poisoned for good
// when an exception leaves a holder of the lock.
using EngineSlot = PoisonableMutex<ModelHandle>;

// The one engine slot of the process. It exists, empty, before main and is never
// destroyed, so that no model is freed while ggml's globals are torn down at exit.
extern EngineSlot& WHISPER_CONTEXT;

// Holds the engine lock for its lifetime: `value()` is the model, `poisoned()` the mark.
using EngineLock = EngineSlot::Guard;

// The text of the error a poisoned slot gives.
inline constexpr const char* kPoisonedMessage = "Mutex poisoned: poisoned lock: another task failed inside";

}  // namespace quellvox::stt
