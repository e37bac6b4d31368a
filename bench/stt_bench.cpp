// Times transcribe against a direct whisper_full_with_state run with the same decoding
// setup on a model of the tiny model's dimensions and 10 s of speech, and measures the
// peak memory of a model load and of a model switch.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <whisper.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "stt/decoding_params.h"
#include "stt/initial_prompts.h"
#include "stt/speech_engine.h"
#include "stt/transcription.h"
#include "stt/whisper_model.h"
#include "bench_data.h"
#include "stt_memory.h"

namespace {

// The directory comes from a build-time macro, so the fixtures are found wherever the build put
// them, not relative to the working directory.
const std::filesystem::path kFixtures = QUELLVOX_FIXTURE_DIR;
constexpr const char* kLanguage = "en";

// The samples are read on the first call and kept in a function-local static, so both benchmarks
// use the same vector and later calls cost nothing.
const std::vector<float>& speech() {
  static const std::vector<float> samples = quellvox::bench::read_samples(kFixtures / "speech-10s.f32");
  return samples;
}

// Reads the fixture straight from disk rather than through load_model, so only the model load
// happens outside the timed loop. Each iteration then builds a fresh state, builds the params,
// decodes, reads every segment text and frees the state, so state creation is part of the time.
void BM_DirectWhisper(benchmark::State& state) {
  auto model = quellvox::stt::read_whisper_model(kFixtures / "tiny-sized-model.bin", 0);
  if (!model) {
    state.SkipWithError(model.message().c_str());
    return;
  }
  whisper_context* context = model->get();
  for (auto _ : state) {
    whisper_state* decoding = whisper_init_state(context);
    const whisper_full_params params =
        quellvox::stt::lecture_decoding_params(kLanguage, quellvox::stt::initial_prompt_for(kLanguage));
    const int code = whisper_full_with_state(context, decoding, params, speech().data(),
                                             static_cast<int>(speech().size()));
    // Passing each segment text to DoNotOptimize keeps the text reads in the measured work.
    int segments = whisper_full_n_segments_from_state(decoding);
    for (int i = 0; i < segments; ++i) benchmark::DoNotOptimize(whisper_full_get_segment_text_from_state(decoding, i));
    whisper_free_state(decoding);
    // The code is checked only after whisper_free_state, so the state is freed even when decoding
    // failed.
    if (code != 0) state.SkipWithError("whisper_full_with_state failed");
  }
}

// transcribe uses whichever model load_model made active. main runs measure_model_memory first,
// which leaves "base" active, and "base" is a copy of the same tiny-sized fixture this comparison
// reads directly.
void BM_Transcribe(benchmark::State& state) {
  for (auto _ : state) {
    auto result = quellvox::stt::transcribe(speech(), kLanguage);
    if (!result) state.SkipWithError(result.message().c_str());
    benchmark::DoNotOptimize(result);
  }
}

// Five repetitions of three iterations each; ReportAggregatesOnly prints only the aggregates,
// whose median rows MedianReporter keeps.
BENCHMARK(BM_DirectWhisper)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_Transcribe)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly();

// Keeps each benchmark's median time for the ratio printed at the end.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  // Both benchmarks report in milliseconds, so the adjusted real times stored here are in the same
  // unit and their ratio needs no conversion.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

// For example, 204800 KiB gives 200.0 MiB.
double mib(std::int64_t kib) { return static_cast<double>(kib) / 1024.0; }

// Loads one model, then switches to a second of the same size, and reports the peaks.
bool measure_model_memory() {
  // remove_all clears a directory left by an earlier run. Without it, copy_file would find the
  // target files already there and fail.
  const std::filesystem::path home = std::filesystem::temp_directory_path() / "quellvox-stt-bench";
  std::filesystem::remove_all(home);
  // The variable is overwritten before the first load_model, so the loader looks under this
  // temporary home and not the user's data folder.
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  const std::filesystem::path models = home / "quellvox" / "Quellvox Desktop" / "data" / "models";
  std::filesystem::create_directories(models);
  std::filesystem::copy_file(kFixtures / "tiny-sized-model.bin", models / "ggml-tiny.bin");
  // Both names hold the same file, so the switch replaces one model with another of exactly the
  // same size.
  std::filesystem::copy_file(kFixtures / "tiny-sized-model.bin", models / "ggml-base.bin");

  // Every figure below is relative to this resident size, so memory the process held before any
  // model does not count.
  const std::int64_t before = quellvox::bench::resident_kib();
  // The peak is reset before each load, so load_peak covers only this load and switch_peak only
  // the switch.
  quellvox::bench::reset_peak_resident();
  if (!quellvox::stt::load_model("tiny", 0).ok()) return false;
  // The peak also includes transient memory used during the load, so it can exceed one_model, the
  // resident size once loading is done.
  const std::int64_t load_peak = quellvox::bench::peak_resident_kib() - before;
  const std::int64_t one_model = quellvox::bench::resident_kib() - before;

  quellvox::bench::reset_peak_resident();
  if (!quellvox::stt::load_model("base", 0).ok()) return false;
  const std::int64_t switch_peak = quellvox::bench::peak_resident_kib() - before;
  const std::int64_t after_switch = quellvox::bench::resident_kib() - before;

  std::printf("model memory (above the %.1f MiB before the first load):\n", mib(before));
  std::printf("  load:   peak %.1f MiB, resident after %.1f MiB\n", mib(load_peak), mib(one_model));
  std::printf("  switch: peak %.1f MiB (goal <= %.1f MiB: old + new + 5 %%), resident after %.1f MiB\n",
              mib(switch_peak), mib(one_model) * 2 * 1.05, mib(after_switch));
  return true;
}

void quiet_whisper(ggml_log_level, const char*, void*) {}

}  // namespace

int main(int argc, char** argv) {
  whisper_log_set(quiet_whisper, nullptr);
  // Memory is measured before any benchmark runs, so the baseline does not include memory the
  // benchmarks allocated, and the active model is in place for BM_Transcribe.
  if (!measure_model_memory()) {
    std::fprintf(stderr, "the benchmark model does not load\n");
    return 1;
  }

  // Initialize consumes the benchmark library's own flags from argc and argv.
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto direct = reporter.medians.find("BM_DirectWhisper");
  const auto wrapped = reporter.medians.find("BM_Transcribe");
  // A benchmark excluded by a filter flag has no median, so the ratio is printed only when both
  // exist and the divisor is positive.
  if (direct != reporter.medians.end() && wrapped != reporter.medians.end() && direct->second > 0) {
    std::printf("transcribe / direct whisper_full_with_state (medians): %.3f (goal <= 1.02)\n",
                wrapped->second / direct->second);
  }
  return 0;
}
