/*
 * Measures how fast the server answers GET /models while it is busy transcribing. One thread runs
 * a WebSocket utterance. Once the server reports "processing", the main thread fires rounds of
 * concurrent GETs until the transcription ends or the round limit is reached. Latencies from the
 * counted rounds are pooled for the percentiles, and success needs a finished transcription, at
 * least one counted round and no failed request.
 */
#include <atomic>
#include <cstdio>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "bench_data.h"
#include "loopback_client.h"
#include "server_figures.h"

namespace quellvox::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kConcurrentRequests = 50;
constexpr int kMaxRounds = 20;
constexpr auto kPauseBetweenRounds = std::chrono::milliseconds(100);

struct Round {
  std::vector<double> latencies;
  int failures = 0;
};

// kConcurrentRequests GETs released together, each on a connection of its own.
Round concurrent_round(std::uint16_t port) {
  std::vector<std::optional<Millis>> answers(kConcurrentRequests);
  // Every thread waits here until all have arrived, so the requests start together rather than
  // staggered by thread creation.
  std::latch ready(kConcurrentRequests);
  {
    std::vector<std::jthread> clients;
    for (auto& answer : answers) {
      // Each thread writes only its own slot, so no lock is needed.
      clients.emplace_back([&] {
        ready.arrive_and_wait();
        answer = timed_get(port, "/models");
      });
    }
  }
  Round round;
  for (const auto& answer : answers) {
    if (answer) round.latencies.push_back(answer->count());
    else ++round.failures;
  }
  return round;
}

}  // namespace

bool measure_busy_latency(std::uint16_t port, std::span<const float> samples) {
  std::promise<void> processing;
  // finished is atomic because the main loop polls it while the thread writes it; transcribed and
  // transcription are read only after the join.
  std::atomic<bool> finished = false;
  Millis transcription{};
  bool transcribed = false;
  std::jthread stt([&] {
    testing::SttClient session(port);
    const auto end_sent = send_utterance(session, samples);
    const bool started = await_reply(session, "status", "processing").has_value();
    // The promise is set even when "processing" never came, so the wait below always returns; in
    // that case started is false.
    processing.set_value();
    transcribed = started && await_reply(session, "final").has_value();
    transcription = Clock::now() - end_sent;
    finished = true;
  });
  processing.get_future().wait();

  std::vector<double> latencies;
  int failures = 0;
  int rounds = 0;
  while (rounds < kMaxRounds && !finished) {
    Round round = concurrent_round(port);
    // A round the transcription did not outlast measures an idle server, not a busy one.
    if (finished) break;
    latencies.insert(latencies.end(), round.latencies.begin(), round.latencies.end());
    failures += round.failures;
    ++rounds;
    std::this_thread::sleep_for(kPauseBetweenRounds);
  }
  stt.join();
  if (!transcribed) return false;

  std::printf("GET /models while a %.1f s audio transcription runs (%.0f ms end->final):\n",
              static_cast<double>(samples.size()) / 16000.0, transcription.count());
  if (latencies.empty()) {
    std::printf("  no round of %d requests finished before the transcription did\n", kConcurrentRequests);
    return false;
  }
  std::printf("  %d rounds of %d concurrent requests, %zu answered, %d failed\n", rounds, kConcurrentRequests,
              latencies.size(), failures);
  std::printf("  p50 %.2f ms, p99 %.2f ms, max %.2f ms (goal: p99 < 20 ms)\n", percentile(latencies, 50),
              percentile(latencies, 99), percentile(latencies, 100));
  // Any single failed GET makes the measurement fail.
  return failures == 0;
}

}  // namespace quellvox::bench
