#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quellvox::testing {

// Stops the first transcription that creates its decoding state inside its run, with
// the engine lock held, until release(). It listens to whisper.cpp's log lines, which
// name the function that writes them, so it needs no hook in the engine itself.
class RunGate {
 public:
  RunGate();
  ~RunGate();
  RunGate(const RunGate&) = delete;
  RunGate& operator=(const RunGate&) = delete;

  // Blocks until a transcription is stopped in the gate.
  void wait_until_held();
  // Blocks until a model file has been read completely (by any thread).
  void wait_until_model_read();
  // Lets the stopped transcription go on; later ones pass freely.
  void release();
  // How many other decoding states were created while a transcription was stopped.
  int states_created_while_held();

 private:
  static void on_log(int level, const char* text, void* self);
  void observe(const char* text);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  bool model_read_ = false;
  std::thread::id holder_;
  int states_while_held_ = 0;
};

}  // namespace quellvox::testing
