/*
 * Tests filter_segment's keep-or-drop rules and collect_transcript's joining. A segment is dropped
 * when its no-speech probability is above 0.5, when it has fewer than two characters after
 * trimming, when it repeats one character more than three times in more than six bytes, or when it
 * contains one of a set of case-sensitive phrases. Kept segments keep their times and trimmed
 * text, and the transcript joins their raw texts before trimming once.
 */
#include "stt/segment_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellvox::stt {
namespace {

// why names the rule being exercised, so that a failing expectation says which case broke.
struct FilterCase {
  const char* why;
  std::string text;
  float no_speech_prob;
  bool kept;
};

TEST(FilterSegment, KeepsOrDropsByTheTestsInOrder) {
  const FilterCase cases[] = {
      {"no-speech probability exactly 0.5 passes", " ok", 0.5f, true},
      {"no-speech probability above 0.5 is dropped", " ok", 0.51f, false},
      {"one letter fails the 2-byte test", " a ", 0.0f, false},
      {"two letters pass", "ab", 0.0f, true},
      {"empty text", "", 0.0f, false},
      {"white space only", " \n\t", 0.0f, false},
      {"one Hangul syllable fails the length test", " 가", 0.0f, false},
      {"two Hangul syllables pass", "가나", 0.0f, true},
      {"four identical syllables are a repetition", "가가가가", 0.0f, false},
      {"three identical syllables are not", "가가가", 0.0f, true},
      {"seven identical letters are a repetition", "aaaaaaa", 0.0f, false},
      {"six identical letters are only 6 bytes", "aaaaaa", 0.0f, true},
      {"a repetition needs more than 3 characters", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 0.0f, true},
      {"inner white space counts as another character", "aaaa aaaa", 0.0f, true},
      {"syllables that share a lead byte differ", "가각가각", 0.0f, true},
      {"one other letter at the end breaks a repetition", "aaaaaab", 0.0f, true},
      {"subtitle credit", "자막 제공 배달의민족", 0.0f, false},
      {"thanks for watching, Korean", "오늘도 시청해 주셔서 감사합니다", 0.0f, false},
      {"subscribe and like", "구독과 좋아요 부탁드려요", 0.0f, false},
      {"news tags", "MBC 뉴스 이덕영입니다", 0.0f, false},
      {"KBS", "KBS 뉴스", 0.0f, false},
      {"SBS", "SBS 뉴스", 0.0f, false},
      {"web address", "see www.example.org", 0.0f, false},
      {"http anywhere", "xhttpx", 0.0f, false},
      {"thank you for watching inside a text", "So, Thank you for watching!", 0.0f, false},
      {"other capitals pass", "thank you for watching", 0.0f, true},
      {"Subscribe", "Subscribe now", 0.0f, false},
      {"subscribe in lower case passes", "subscribe now", 0.0f, true},
      {"music mark", "la ♪ la", 0.0f, false},
      {"music in a word", "musical", 0.0f, false},
      {"Music passes", "Music", 0.0f, true},
      {"ill-formed bytes become U+FFFD and count as a character", "a\xFF", 0.0f, true},
  };
  // The times are zero because only the keep-or-drop decision is checked here.
  for (const FilterCase& c : cases) {
    EXPECT_EQ(filter_segment(c.text, 0, 0, c.no_speech_prob).has_value(), c.kept) << c.why;
  }
}

TEST(FilterSegment, KeepsTimesAndTrimmedTextAndTheRawTextBeside) {
  // \xE2\x82 is a truncated three-byte UTF-8 sequence. Both the raw and the trimmed text get
  // U+FFFD (EF BF BD) in its place, and only the segment text loses its outer white space.
  const std::optional<KeptSegment> kept = filter_segment("  Hello \xE2\x82 world\n", 120, 340, 0.1f);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->raw_text, "  Hello \xEF\xBF\xBD world\n");
  EXPECT_EQ(kept->segment, (Segment{120, 340, "Hello \xEF\xBF\xBD world"}));
}

TEST(CollectTranscript, JoinsRawTextsOfKeptSegmentsAndTrimsOnce) {
  const std::vector<RecognisedSegment> segments = {
      {" First part.", 0, 150, 0.1f},
      {" ♪", 150, 200, 0.0f},                 // dropped by the phrase test
      {" second part", 200, 310, 0.9f},       // dropped as silence
      {" Second part. ", 310, 420, 0.2f},
  };
  const TranscriptionResult result = collect_transcript(segments);
  EXPECT_EQ(result.text, "First part. Second part.");
  EXPECT_THAT(result.segments, ::testing::ElementsAre(Segment{0, 150, "First part."},
                                                      Segment{310, 420, "Second part."}));
}

// Nothing is inserted between raw texts, so segments without leading spaces run together.
TEST(CollectTranscript, SegmentsWithoutSpacesJoinWithoutSeparator) {
  const std::vector<RecognisedSegment> segments = {{"안녕", 0, 10, 0.0f}, {"하세요", 10, 20, 0.0f}};
  EXPECT_EQ(collect_transcript(segments).text, "안녕하세요");
}

// " a" fails the length test and "" is empty, so nothing is kept.
TEST(CollectTranscript, NothingKeptGivesEmptyResult) {
  const std::vector<RecognisedSegment> segments = {{" a", 0, 10, 0.0f}, {"", 10, 20, 0.0f}};
  const TranscriptionResult result = collect_transcript(segments);
  EXPECT_EQ(result.text, "");
  EXPECT_TRUE(result.segments.empty());
}

}  // namespace
}  // namespace quellvox::stt
