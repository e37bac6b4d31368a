#include "stt/transcription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stt/speech_engine.h"
#include "stt_fixture.h"

namespace quellvox::stt {
namespace {

class Transcribe : public testing::ModelsFolder {
 protected:
  void SetUp() override {
    ModelsFolder::SetUp();
    install(testing::model_a(), "ggml-tiny.bin");
    ASSERT_TRUE(load_model("tiny", 0).ok());
  }

  const std::vector<float> phrase_ = testing::read_samples("phrase-1s.f32");
};

TEST_F(Transcribe, SameInputGivesTheSameSegments) {
  for (const char* language : {"en", "ko", "ja", ""}) {
    const Result<TranscriptionResult> first = transcribe(phrase_, language);
    const Result<TranscriptionResult> second = transcribe(phrase_, language);
    ASSERT_TRUE(first.ok() && second.ok()) << language;
    EXPECT_FALSE(first->segments.empty()) << language;
    EXPECT_EQ(first->text, second->text) << language;
    EXPECT_EQ(first->segments, second->segments) << language;
  }
}

TEST_F(Transcribe, ResultIsTheFilteredSegments) {
  const Result<TranscriptionResult> result = transcribe(phrase_, "en");
  ASSERT_TRUE(result.ok());
  for (const Segment& segment : result->segments) {
    EXPECT_GE(segment.text.size(), 2u);
    EXPECT_LE(segment.start, segment.end);
    EXPECT_NE(result->text.find(segment.text), std::string::npos);
  }
  EXPECT_EQ(result->text, std::string(result->text.c_str()));  // no NUL inside
}

TEST_F(Transcribe, EmptySamplesFailWithoutRunningAndLeaveTheEngineUsable) {
  const Result<TranscriptionResult> result = transcribe({}, "en");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "Whisper inference failed: NoSamples");
  EXPECT_TRUE(transcribe(phrase_, "en").ok());
}

TEST_F(Transcribe, LanguageWithNulIsRefusedAndTheNextCallWorks) {
  for (std::string language : {std::string("e\0n", 3), std::string("\0", 1), std::string("en\0", 3)}) {
    const Result<TranscriptionResult> result = transcribe(phrase_, language);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "Language contains null byte");
  }
  EXPECT_TRUE(transcribe(phrase_, "en").ok());
}

TEST_F(Transcribe, InputShorterThanTheRecogniserNeedsGivesNothing) {
  const std::vector<float> short_input(phrase_.begin(), phrase_.begin() + 800);  // 50 ms
  const Result<TranscriptionResult> result = transcribe(short_input, "en");
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(result->text, "");
  EXPECT_TRUE(result->segments.empty());
}

}  // namespace
}  // namespace quellvox::stt
