/*
 * Checks the engine's state from process start. Before any load succeeds, every transcription
 * fails with the no-model message, even for empty samples, and unknown names, missing files or
 * empty files leave the engine unloaded. After one successful load the model stays in use: a later
 * failed load, or deleting its file, does not stop transcription.
 */
#include <gtest/gtest.h>

#include "stt/speech_engine.h"
#include "stt/transcription.h"
#include "stt_fixture.h"

namespace quellvox::stt {
namespace {

using EngineStart = testing::ModelsFolder;

TEST_F(EngineStart, EmptyUntilTheFirstSuccessfulLoadThenLoadedForGood) {
  const std::vector<float> samples = testing::read_samples("phrase-1s.f32");
  EXPECT_FALSE(is_model_loaded());
  const Result<TranscriptionResult> none = transcribe(samples, "en");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.message(), "No whisper model loaded");
  EXPECT_EQ(transcribe({}, "en").message(), "No whisper model loaded");

  EXPECT_FALSE(load_model("base", 0).ok());
  EXPECT_FALSE(load_model("nonsense", 0).ok());
  write_file(model_file("ggml-base.bin"), "");
  EXPECT_FALSE(load_model("base", 0).ok());
  EXPECT_FALSE(is_model_loaded());

  install(testing::quiet_model(), "ggml-tiny.bin");
  ASSERT_TRUE(load_model("tiny", 0).ok());
  EXPECT_TRUE(is_model_loaded());
  EXPECT_FALSE(load_model("base", 0).ok());
  std::filesystem::remove(model_file("ggml-tiny.bin"));
  EXPECT_TRUE(is_model_loaded());
  EXPECT_TRUE(transcribe(samples, "en").ok());
}

}  // namespace
}  // namespace quellvox::stt
