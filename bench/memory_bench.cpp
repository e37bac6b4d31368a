// The memory a running quellvox-desktop keeps after its work: its resident size idle
// before and after a series of transcription sessions on 127.0.0.1:<port>, then, in
// this process with the same model from the program's XDG data folder, what giving the
// freed memory back costs after each transcription.

#include <whisper.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_data.h"
#include "idle_memory.h"
#include "stt/speech_engine.h"

namespace {

const std::filesystem::path kFixtures = QUELLVOX_FIXTURE_DIR;

void quiet_whisper(ggml_log_level, const char*, void*) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <port> <process id> of a running quellvox-desktop that has not transcribed yet\n",
                 argv[0]);
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::stoi(argv[1]));
  const int pid = std::stoi(argv[2]);
  const std::vector<float> speech = quellvox::bench::read_samples(kFixtures / "speech-10s.f32");
  try {
    if (!quellvox::bench::measure_idle_memory(port, pid, speech)) {
      std::fprintf(stderr, "a session failed, or the program's resident size could not be read\n");
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "memory benchmark: %s\n", error.what());
    return 1;
  }
  whisper_log_set(quiet_whisper, nullptr);
  if (!quellvox::stt::load_model("tiny", 0).ok()) {
    std::fprintf(stderr, "the model 'tiny' does not load from $XDG_DATA_HOME\n");
    return 1;
  }
  if (!quellvox::bench::measure_memory_return(speech)) {
    std::fprintf(stderr, "a transcription failed in this process\n");
    return 1;
  }
  return 0;
}
