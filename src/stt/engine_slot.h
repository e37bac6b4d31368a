#pragma once

#include <memory>
#include <mutex>

struct whisper_context;

namespace quellvox::stt {

// A loaded whisper.cpp model. The last reference frees it with whisper_free.
using ModelHandle = std::shared_ptr<whisper_context>;

// The process-wide engine: the lock, the poisoned mark and the loaded model.
// `poisoned` and `model` are read and written only under `lock`.
struct EngineSlot {
  std::mutex lock;
  // Set when an exception leaves a holder of the lock; never cleared.
  bool poisoned = false;
  ModelHandle model;
};

// The one engine slot of the process. It exists, empty, before main and is never
// destroyed, so that no model is freed while ggml's globals are torn down at exit.
extern EngineSlot& WHISPER_CONTEXT;

// Holds the engine lock for its lifetime and marks the slot poisoned when it is
// left by an exception.
class EngineLock {
 public:
  explicit EngineLock(EngineSlot& slot);
  ~EngineLock();
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;

  EngineSlot& slot() const { return slot_; }

 private:
  EngineSlot& slot_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_;
};

// The text of the error a poisoned slot gives.
inline constexpr const char* kPoisonedMessage = "Mutex poisoned: poisoned lock: another task failed inside";

}  // namespace quellvox::stt
