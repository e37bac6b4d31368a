/*
 * Two memory benchmarks. measure_idle_memory reads another process's resident size before a series
 * of sessions, right after them, and after an idle wait. measure_memory_return works in this
 * process: it times return_free_memory after a transcription, records what it gives back, and
 * compares the next transcription with one run while the memory is kept.
 */
#include "idle_memory.h"

#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "bench_data.h"
#include "loopback_client.h"
#include "platform/return_free_memory.h"
#include "stt/transcription.h"
#include "stt_memory.h"

namespace quellvox::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kSessions = 20;
// Long enough for the server's idle handler threads to end (10 s) and for whatever the
// program does once it falls idle.
constexpr auto kIdleAfter = 20s;
constexpr auto kSettleBefore = 3s;
constexpr int kReturnRuns = 7;

// KiB to MiB, for example 51200 becomes 50.0.
double mib(std::int64_t kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

bool measure_idle_memory(std::uint16_t port, int pid, std::span<const float> samples) {
  std::this_thread::sleep_for(kSettleBefore);
  const std::int64_t before = resident_kib_of(pid);
  std::vector<double> latencies;
  for (int i = 0; i < kSessions; ++i) {
    const std::optional<TimedFinal> timed = timed_utterance(port, samples);
    // One session without a "final" aborts the whole measurement.
    if (!timed) return false;
    latencies.push_back(timed->latency.count());
  }
  const std::int64_t just_after = resident_kib_of(pid);
  std::this_thread::sleep_for(kIdleAfter);
  const std::int64_t idle_after = resident_kib_of(pid);
  // A reading of zero or less counts as a failed measurement, but the reading right after the
  // sessions is only printed.
  if (before <= 0 || idle_after <= 0) return false;
  std::printf("Idle resident size of the program, %d sessions of %.1f s of audio each:\n", kSessions,
              static_cast<double>(samples.size()) / 16000.0);
  std::printf("  before %.1f MiB, right after %.1f MiB, after %lld s idle %.1f MiB\n", mib(before), mib(just_after),
              static_cast<long long>(kIdleAfter.count()), mib(idle_after));
  std::printf("  idle after / before %.2f (goal <= 1.25)\n",
              static_cast<double>(idle_after) / static_cast<double>(before));
  // With 20 values, p=1 gives rank ceil(0.2)=1, so it reports the minimum.
  std::printf("  end->final median %.1f ms (min %.1f, max %.1f)\n", percentile(latencies, 50),
              percentile(latencies, 1), percentile(latencies, 100));
  return true;
}

bool measure_memory_return(std::span<const float> samples) {
  // Yields nothing when the transcription fails, and otherwise its time in milliseconds.
  const auto timed_transcription = [&]() -> std::optional<double> {
    const auto start = Clock::now();
    if (!stt::transcribe(samples, "en")) return std::nullopt;
    return Millis(Clock::now() - start).count();
  };
  // The drop in resident size across the call, in MiB, is recorded as what was given back.
  const auto timed_return = [](std::vector<double>& times, std::vector<double>& returned) {
    const std::int64_t held = resident_kib();
    const auto start = Clock::now();
    platform::return_free_memory();
    times.push_back(Millis(Clock::now() - start).count());
    returned.push_back(mib(held - resident_kib()));
  };
  // The first run leaves the memory of a transcription behind, as every later one does.
  if (!timed_transcription()) return false;
  std::vector<double> return_times;
  std::vector<double> returned;
  std::vector<double> after_return;
  std::vector<double> after_kept;
  // Even runs do return, fresh, then kept; odd runs do kept, return, then fresh. Over 7 runs this
  // gives 7 timings of each kind, and a kept timing always follows another transcription with no
  // return between them.
  for (int i = 0; i < kReturnRuns; ++i) {
    // Alternating which comes first keeps drift in the machine's load from favouring one.
    if (i % 2 == 1) {
      const auto kept = timed_transcription();
      if (!kept) return false;
      after_kept.push_back(*kept);
    }
    timed_return(return_times, returned);
    const auto fresh = timed_transcription();
    if (!fresh) return false;
    after_return.push_back(*fresh);
    if (i % 2 == 0) {
      const auto kept = timed_transcription();
      if (!kept) return false;
      after_kept.push_back(*kept);
    }
  }
  // With 7 values, the median is rank ceil(3.5)=4.
  const double fresh_median = percentile(after_return, 50);
  const double kept_median = percentile(after_kept, 50);
  std::printf("Giving freed memory back after a transcription of %.1f s of audio, %d runs, in this process:\n",
              static_cast<double>(samples.size()) / 16000.0, kReturnRuns);
  std::printf("  takes median %.2f ms (min %.2f, max %.2f), returns median %.1f MiB\n", percentile(return_times, 50),
              percentile(return_times, 1), percentile(return_times, 100), percentile(returned, 50));
  std::printf("  the next transcription: median %.1f ms after the return, %.1f ms with the memory kept (%+.1f ms)\n",
              fresh_median, kept_median, fresh_median - kept_median);
  return true;
}

}  // namespace quellvox::bench
