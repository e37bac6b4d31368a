/*
 * Implements the gate with a whisper.cpp log callback that watches two line prefixes. The
 * model-size line sets model_read_. The first decoding-state line parks its thread on the
 * condition variable until release(), and state lines from other threads are counted in the
 * meantime. One mutex guards all the flags, and notify_all wakes every waiter. The destructor
 * releases the gate before removing the callback, so no thread stays parked.
 */
#include "run_gate.h"

#include <whisper.h>

#include <string_view>

namespace quellvox::testing {

RunGate::RunGate() {
  whisper_log_set([](ggml_log_level level, const char* text, void* self) { on_log(level, text, self); }, this);
}

RunGate::~RunGate() {
  release();
  whisper_log_set(nullptr, nullptr);
}

void RunGate::on_log(int, const char* text, void* self) { static_cast<RunGate*>(self)->observe(text); }

void RunGate::observe(const char* text) {
  const std::string_view line(text);
  std::unique_lock lock(mutex_);
  if (line.starts_with("whisper_model_load: model size")) {
    model_read_ = true;
    changed_.notify_all();
    return;
  }
  if (!line.starts_with("whisper_init_state: kv self size")) return;
  if (held_ && !released_ && std::this_thread::get_id() != holder_) {
    ++states_while_held_;
    return;
  }
  if (held_) return;
  held_ = true;
  holder_ = std::this_thread::get_id();
  changed_.notify_all();
  changed_.wait(lock, [this] { return released_; });
}

void RunGate::wait_until_held() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return held_; });
}

void RunGate::wait_until_model_read() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return model_read_; });
}

void RunGate::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

int RunGate::states_created_while_held() {
  std::lock_guard lock(mutex_);
  return states_while_held_;
}

}  // namespace quellvox::testing
