/*
 * Checks value-level helpers of the speech-to-text code: turning a segment into JSON, the two
 * built-in lecture prompts and which language code picks each, and the names given to recogniser
 * run failure codes.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "stt/initial_prompts.h"
#include "stt/recogniser_error.h"
#include "stt/transcription.h"

namespace quellvox::stt {
namespace {

TEST(SerializeSegment, WritesIntegersAndTextWithSortedKeys) {
  // A start of -1 and an end beyond the 32-bit range check that both stay exact integers, and the
  // quotes inside the text must come out escaped in the dump.
  const nlohmann::json json = serialize_segment(Segment{-1, 9'000'000'000, "안녕 \"하세요\""});
  // nlohmann::json's default object keeps its keys sorted, so "end" comes before "start" and
  // "text" whatever order the segment holds them in.
  EXPECT_EQ(json.dump(), R"({"end":9000000000,"start":-1,"text":"안녕 \"하세요\""})");
  EXPECT_TRUE(json["start"].is_number_integer());
}

TEST(InitialPrompts, HaveTheirExactLengths) {
  EXPECT_EQ(kKoreanLecturePrompt.size(), 1567u);
  EXPECT_EQ(kEnglishLecturePrompt.size(), 304u);
  EXPECT_TRUE(kKoreanLecturePrompt.starts_with("대학교 강의 내용을 정확하게 전사합니다. 교수님, "));
  EXPECT_TRUE(kKoreanLecturePrompt.ends_with(", 계약, 채권, 물권"));
  EXPECT_TRUE(kEnglishLecturePrompt.starts_with("University lecture transcription. Programming, "));
  EXPECT_TRUE(kEnglishLecturePrompt.ends_with(", framework, library"));
}

TEST(InitialPrompts, AreChosenOnlyForExactlyKoOrEn) {
  // These compare pointers, so the prompt handed back must be the constant's own data rather than
  // a copy of it.
  EXPECT_EQ(initial_prompt_for("ko"), kKoreanLecturePrompt.data());
  EXPECT_EQ(initial_prompt_for("en"), kEnglishLecturePrompt.data());
  // Upper case, a region tag, other languages, the empty string and "auto" must all give nullptr.
  for (const char* language : {"KO", "ko-KR", "en-US", "EN", "ja", "zh", "", "auto"}) {
    EXPECT_EQ(initial_prompt_for(language), nullptr) << language;
  }
}

TEST(RunFailureKind, NamesTheKnownCodesAndShowsOthers) {
  EXPECT_EQ(run_failure_kind(-1), "UnableToCalculateSpectrogram");
  EXPECT_EQ(run_failure_kind(7), "FailedToEncode");
  EXPECT_EQ(run_failure_kind(8), "FailedToDecode");
  // Codes without a name of their own are shown as GenericError with the number in parentheses.
  EXPECT_EQ(run_failure_kind(-6), "GenericError(-6)");
  EXPECT_EQ(run_failure_kind(-2), "GenericError(-2)");
}

}  // namespace
}  // namespace quellvox::stt
