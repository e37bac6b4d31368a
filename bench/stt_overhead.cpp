#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_data.h"
#include "loopback_client.h"
#include "server_figures.h"
#include "stt/transcription.h"

namespace quellvox::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRepetitions = 7;
constexpr const char* kLanguage = "en";

// One timed run and the text it recognised, so that both sides are seen to do the same work.
struct Run {
  Millis time;
  std::string text;
};

std::optional<Run> time_direct(std::span<const float> samples) {
  const auto start = Clock::now();
  auto result = stt::transcribe(samples, kLanguage);
  const auto end = Clock::now();
  if (!result) return std::nullopt;
  return Run{end - start, std::move(result->text)};
}

// The server transcribes in the configured language; "en" in the bench config.
std::optional<Run> time_websocket(std::uint16_t port, std::span<const float> samples) {
  std::optional<TimedFinal> timed = timed_utterance(port, samples);
  if (!timed) return std::nullopt;
  return Run{timed->latency, nlohmann::json::parse(timed->reply).value("text", "")};
}

}  // namespace

bool measure_stt_overhead(std::uint16_t port, std::span<const float> samples) {
  // One untimed run of each warms the caches and the server's threads.
  if (!time_direct(samples) || !time_websocket(port, samples)) return false;
  std::vector<double> direct;
  std::vector<double> websocket;
  int different_texts = 0;
  for (int i = 0; i < kRepetitions; ++i) {
    // Alternating the order keeps drift in the machine's load from favouring one side.
    const bool direct_first = i % 2 == 0;
    auto first = direct_first ? time_direct(samples) : time_websocket(port, samples);
    auto second = direct_first ? time_websocket(port, samples) : time_direct(samples);
    if (!first || !second) return false;
    const Run& direct_run = direct_first ? *first : *second;
    const Run& websocket_run = direct_first ? *second : *first;
    direct.push_back(direct_run.time.count());
    websocket.push_back(websocket_run.time.count());
    if (direct_run.text != websocket_run.text) ++different_texts;
  }
  const double direct_median = percentile(direct, 50);
  const double websocket_median = percentile(websocket, 50);
  std::printf("WebSocket end->final vs transcribe, %.1f s of audio, %d interleaved runs each:\n",
              static_cast<double>(samples.size()) / 16000.0, kRepetitions);
  std::printf("  transcribe median %.1f ms (min %.1f, max %.1f)\n", direct_median, percentile(direct, 1),
              percentile(direct, 100));
  std::printf("  websocket  median %.1f ms (min %.1f, max %.1f)\n", websocket_median, percentile(websocket, 1),
              percentile(websocket, 100));
  std::printf("  ratio %.3f, difference %+.1f ms (goal: websocket <= 1.03 x transcribe + 5 ms = %.1f ms)\n",
              websocket_median / direct_median, websocket_median - direct_median, direct_median * 1.03 + 5);
  if (different_texts > 0) std::printf("  the texts differed in %d of %d pairs\n", different_texts, kRepetitions);
  return true;
}

}  // namespace quellvox::bench
