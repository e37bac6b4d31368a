/*
 * Tests the UTF-8 text helpers: lossy decoding that puts U+FFFD in place of ill-formed bytes,
 * trimming of Unicode White_Space at both ends, and counting and repetition checks that work on
 * scalar values rather than on bytes. The table-driven tests attach each case's name or input to a
 * failure, so the failing case can be told apart.
 */
#include "stt/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quellvox::stt {
namespace {

// U+FFFD, the replacement character, in its three-byte UTF-8 form.
constexpr const char* kFffd = "\xEF\xBF\xBD";

// Builds the expected output for `times` replacements; replaced(3) is nine bytes long.
std::string replaced(int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += kFffd;
  return text;
}

struct LossyCase {
  const char* name;
  std::string bytes;
  std::string expected;
};

// Each maximal ill-formed subpart gives exactly one U+FFFD. A truncated prefix that could still
// have been valid counts as one subpart. A byte that cannot start or continue a sequence at its
// position is replaced on its own. The case names show the result: the overlong E0 form gives
// three replacements, while the truncated E2 82 before "z" gives one.
TEST(DecodeUtf8Lossy, ReplacesEachMaximalIllFormedSubpartOnce) {
  const LossyCase cases[] = {
      {"well-formed text is unchanged", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone continuation byte", "a\x80z", "a" + replaced(1) + "z"},
      {"each stray continuation byte on its own", "\x80\xBF", replaced(2)},
      {"C0 and C1 never start a sequence", "\xC0\xAF", replaced(2)},
      {"bytes above F4 never start a sequence", "\xF5\x80\x80\x80", replaced(4)},
      {"truncated three-byte sequence is one subpart", "\xE2\x82z", replaced(1) + "z"},
      {"truncated four-byte sequence at the end", "a\xF0\x9F\x98", "a" + replaced(1)},
      {"overlong E0 form: the lead alone", "\xE0\x80\x80", replaced(3)},
      {"surrogate ED A0: the lead alone", "\xED\xA0\x80", replaced(3)},
      {"F4 past U+10FFFF: the lead alone", "\xF4\x90\x80\x80", replaced(4)},
      {"lead followed by a new lead", "\xE2\x82\xE2\x82\xAC", replaced(1) + "\xE2\x82\xAC"},
      {"Unicode's own example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + replaced(3) + "b" + replaced(1) + "c" + replaced(2) + "d"},
      {"empty", "", ""},
  };
  // The case name is streamed into the failure message, so a failure says which row broke.
  for (const LossyCase& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.expected) << c.name;
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {" \t\n\v\f\r hello \r\n", "hello"},
      {"\xC2\xA0" "a b" "\xE3\x80\x80", "a b"},              // no-break space, ideographic space
      {"\xE2\x80\x80" "x" "\xE2\x80\xA8\xE2\x80\xA9", "x"},  // en quad, line and paragraph separators
      {"\xC2\x85" "y" "\xE1\x9A\x80", "y"},                  // next line, ogham space mark
      {"\xE2\x80\x8B" "z", "\xE2\x80\x8B" "z"},              // zero-width space is not White_Space
      {"   ", ""},
      {"안녕", "안녕"},
  };
  // The input is printed with a failure; for the zero-width case it must come back unchanged.
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.expected) << c.text;
}

TEST(CharacterTests, CountAndRepetitionWorkOnScalarValues) {
  // "가나" is six bytes but two scalar values, and the next line is one ASCII byte plus a four-byte
  // sequence, which also counts as two.
  EXPECT_EQ(count_characters("가나"), 2u);
  EXPECT_EQ(count_characters("a\xF0\x9F\x98\x80"), 2u);
  EXPECT_TRUE(is_one_character_repeated("가가가"));
  EXPECT_TRUE(is_one_character_repeated("aaaa"));
  // Same lead byte, different characters.
  EXPECT_FALSE(is_one_character_repeated("가각"));
  // A different final character makes the check fail even when the leading run repeats.
  EXPECT_FALSE(is_one_character_repeated("aab"));
}

}  // namespace
}  // namespace quellvox::stt
