// Times the local server of a running quellvox-desktop on 127.0.0.1:<port>: the
// WebSocket round trip of a transcription against transcribe in this process, and the
// latency of GET "/models" while a long transcription runs. This process loads the
// active model from the same XDG data folder the program uses.

#include <whisper.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_data.h"
#include "server_figures.h"
#include "stt/speech_engine.h"

namespace {

const std::filesystem::path kFixtures = QUELLVOX_FIXTURE_DIR;
constexpr std::size_t kSampleRate = 16000;
constexpr std::size_t kOverheadSeconds = 3;
constexpr int kBusySpeechCopies = 3;

void quiet_whisper(ggml_log_level, const char*, void*) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <port of a running quellvox-desktop>\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::stoi(argv[1]));
  whisper_log_set(quiet_whisper, nullptr);
  if (!quellvox::stt::load_model("tiny", 0).ok()) {
    std::fprintf(stderr, "the model 'tiny' does not load from $XDG_DATA_HOME\n");
    return 1;
  }
  const std::vector<float> speech = quellvox::bench::read_samples(kFixtures / "speech-10s.f32");
  const std::span<const float> clip(speech.data(), std::min(speech.size(), kOverheadSeconds * kSampleRate));
  std::vector<float> long_speech;
  for (int i = 0; i < kBusySpeechCopies; ++i) long_speech.insert(long_speech.end(), speech.begin(), speech.end());

  try {
    const bool overhead = quellvox::bench::measure_stt_overhead(port, clip);
    if (!overhead) std::fprintf(stderr, "a transcription failed while measuring the WebSocket overhead\n");
    const bool busy = quellvox::bench::measure_busy_latency(port, long_speech);
    if (!busy) std::fprintf(stderr, "requests or the transcription failed while measuring busy latency\n");
    return overhead && busy ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "server benchmark: %s\n", error.what());
    return 1;
  }
}
