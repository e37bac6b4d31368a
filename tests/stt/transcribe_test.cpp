#include "stt/transcription.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "stt/speech_engine.h"
#include "stt_fixture.h"

namespace quellvox::stt {
namespace {

class Transcribe : public testing::ModelsFolder {
 protected:
  // Loads `model`: a random one where the recognised text matters, a scripted one where
  // a run only has to work.
  void use(const std::filesystem::path& model) {
    install(model, "ggml-tiny.bin");
    ASSERT_TRUE(load_model("tiny", 0).ok());
  }

  const std::vector<float> phrase_ = testing::read_samples("phrase-1s.f32");
};

// What the other engine tests rely on: a scripted model runs the whole recogniser and
// ends at once with what its script says, in every language.
struct ScriptedCase {
  const char* name;
  std::filesystem::path (*model)();
  std::vector<Segment> segments;
};

void PrintTo(const ScriptedCase& c, std::ostream* out) { *out << c.name; }

class ScriptedModel : public Transcribe, public ::testing::WithParamInterface<ScriptedCase> {};

TEST_P(ScriptedModel, GivesItsScriptedResult) {
  use(GetParam().model());
  const std::vector<Segment>& expected = GetParam().segments;
  for (const char* language : {"en", "ko", "ja", ""}) {
    const Result<TranscriptionResult> result = transcribe(phrase_, language);
    ASSERT_TRUE(result.ok()) << language << ": " << result.message();
    EXPECT_EQ(result->segments, expected) << language;
    EXPECT_EQ(result->text, expected.empty() ? "" : expected.front().text) << language;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, ScriptedModel,
                         ::testing::Values(ScriptedCase{"quiet", &testing::quiet_model, {}},
                                           ScriptedCase{"word_a", &testing::word_model_a, {Segment{0, 100, "miroka"}}},
                                           ScriptedCase{"word_b", &testing::word_model_b, {Segment{0, 100, "misuka"}}}),
                         [](const ::testing::TestParamInfo<ScriptedCase>& info) { return std::string(info.param.name); });

// One case per language, so that the slow random-model runs spread over the cores:
// "en" and "ko" get an initial prompt, "ja" none, "" detects the language first.
class SameInput : public Transcribe, public ::testing::WithParamInterface<const char*> {};

TEST_P(SameInput, GivesTheSameSegments) {
  use(testing::model_a());
  const char* language = GetParam();
  const Result<TranscriptionResult> first = transcribe(phrase_, language);
  const Result<TranscriptionResult> second = transcribe(phrase_, language);
  ASSERT_TRUE(first.ok() && second.ok()) << language;
  EXPECT_FALSE(first->segments.empty()) << language;
  EXPECT_EQ(first->text, second->text) << language;
  EXPECT_EQ(first->segments, second->segments) << language;
}

INSTANTIATE_TEST_SUITE_P(Languages, SameInput, ::testing::Values("en", "ko", "ja", ""),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param == '\0' ? "detected" : info.param);
                         });

TEST_F(Transcribe, ResultIsTheFilteredSegments) {
  use(testing::model_a());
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
  use(testing::quiet_model());
  const Result<TranscriptionResult> result = transcribe({}, "en");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "Whisper inference failed: NoSamples");
  EXPECT_TRUE(transcribe(phrase_, "en").ok());
}

TEST_F(Transcribe, LanguageWithNulIsRefusedAndTheNextCallWorks) {
  use(testing::quiet_model());
  for (std::string language : {std::string("e\0n", 3), std::string("\0", 1), std::string("en\0", 3)}) {
    const Result<TranscriptionResult> result = transcribe(phrase_, language);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "Language contains null byte");
  }
  EXPECT_TRUE(transcribe(phrase_, "en").ok());
}

TEST_F(Transcribe, InputShorterThanTheRecogniserNeedsGivesNothing) {
  use(testing::word_model_a());  // says its word whenever the recogniser runs
  const std::vector<float> short_input(phrase_.begin(), phrase_.begin() + 800);  // 50 ms
  const Result<TranscriptionResult> result = transcribe(short_input, "en");
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(result->text, "");
  EXPECT_TRUE(result->segments.empty());
}

}  // namespace
}  // namespace quellvox::stt
