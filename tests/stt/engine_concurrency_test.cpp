#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "run_gate.h"
#include "stt/speech_engine.h"
#include "stt/transcription.h"
#include "stt_fixture.h"

namespace quellvox::stt {
namespace {

using namespace std::chrono_literals;

// A call that must be waiting for the engine lock has not returned after this long.
// Only a wrong engine can make the check fail; a slow machine cannot.
constexpr auto kStillWaiting = 200ms;

class EngineConcurrency : public testing::ModelsFolder {
 protected:
  void SetUp() override {
    ModelsFolder::SetUp();
    // Each says its own word at once: the result names the model, and the gate, not a
    // long decode, keeps a transcription running.
    install(testing::word_model_a(), "ggml-tiny.bin");
    install(testing::word_model_b(), "ggml-base.bin");
    ASSERT_TRUE(load_model("base", 0).ok());
    with_b_ = run();
    ASSERT_TRUE(load_model("tiny", 0).ok());
    with_a_ = run();
    ASSERT_NE(with_a_, with_b_) << "the two test models must recognise differently";
  }

  std::vector<Segment> run() const {
    Result<TranscriptionResult> result = transcribe(samples_, "en");
    EXPECT_TRUE(result.ok()) << result.message();
    return result.ok() ? result->segments : std::vector<Segment>{};
  }

  std::future<std::vector<Segment>> run_async() const {
    return std::async(std::launch::async, [this] { return run(); });
  }

  const std::vector<float> samples_ = testing::read_samples("phrase-1s.f32");
  std::vector<Segment> with_a_;
  std::vector<Segment> with_b_;
};

TEST_F(EngineConcurrency, LoadDuringARunReadsAtOnceAndSwapsAfterTheRun) {
  testing::RunGate gate;
  auto running = run_async();
  gate.wait_until_held();

  auto loading = std::async(std::launch::async, [] { return load_model("base", 0); });
  gate.wait_until_model_read();
  EXPECT_EQ(loading.wait_for(kStillWaiting), std::future_status::timeout);

  gate.release();
  EXPECT_EQ(running.get(), with_a_);  // finished on the model it started with
  EXPECT_TRUE(loading.get().ok());
  EXPECT_EQ(run(), with_b_);
}

TEST_F(EngineConcurrency, SecondRunAndModelQueryWaitForTheRunningOne) {
  testing::RunGate gate;
  auto first = run_async();
  gate.wait_until_held();

  auto second = run_async();
  auto loaded = std::async(std::launch::async, [] { return is_model_loaded(); });
  EXPECT_EQ(second.wait_for(kStillWaiting), std::future_status::timeout);
  EXPECT_EQ(loaded.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(gate.states_created_while_held(), 0);

  gate.release();
  EXPECT_EQ(first.get(), with_a_);
  EXPECT_EQ(second.get(), with_a_);
  EXPECT_TRUE(loaded.get());
}

TEST_F(EngineConcurrency, ConcurrentLoadsLeaveOneOfTheirModels) {
  auto load_a = std::async(std::launch::async, [] { return load_model("tiny", 0); });
  auto load_b = std::async(std::launch::async, [] { return load_model("base", 0); });
  auto during = run_async();
  EXPECT_TRUE(load_a.get().ok());
  EXPECT_TRUE(load_b.get().ok());
  const std::vector<Segment> result = during.get();
  EXPECT_TRUE(result == with_a_ || result == with_b_);
  const std::vector<Segment> after = run();
  EXPECT_TRUE(after == with_a_ || after == with_b_);
}

}  // namespace
}  // namespace quellvox::stt
