#include <gtest/gtest.h>

#include <stdexcept>

#include "stt/engine_slot.h"
#include "stt/speech_engine.h"
#include "stt/transcription.h"
#include "stt_fixture.h"

namespace quellvox::stt {
namespace {

// Leaves the engine lock by an exception, as a failing holder would.
void fail_while_holding(EngineSlot& slot) {
  try {
    EngineLock lock(slot);
    throw std::runtime_error("failure inside");
  } catch (const std::runtime_error&) {
  }
}

using PoisonedEngine = testing::ModelsFolder;

TEST_F(PoisonedEngine, RefusesTranscriptionsAndLoadsAndReportsNoModel) {
  install(testing::model_a(), "ggml-tiny.bin");
  ASSERT_TRUE(load_model("tiny", 0).ok());
  fail_while_holding(WHISPER_CONTEXT);

  const Result<TranscriptionResult> result = transcribe(testing::read_samples("phrase-1s.f32"), "en");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "Mutex poisoned: poisoned lock: another task failed inside");

  const Status load = load_model("tiny", 0);
  ASSERT_FALSE(load.ok());
  EXPECT_EQ(load.message(), "Mutex poisoned: poisoned lock: another task failed inside");
  EXPECT_FALSE(is_model_loaded());
  // Errors found before the lock is needed still come first.
  EXPECT_EQ(load_model("nonsense", 0).message(), "Unknown model: nonsense");
}

}  // namespace
}  // namespace quellvox::stt
