/*
 * Tests the utf8 helpers on tables of byte strings: whole-text validation, the length of the
 * sequence at an offset, the byte-at-a-time Validator, decoding to char32_t, counting scalar
 * values, lossy decoding with U+FFFD, and trimming White_Space at the ends. Each table is checked
 * in a loop that prints the input on failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "common/utf8.h"

namespace quellvox::utf8 {
namespace {

TEST(Utf8, AcceptsOnlyWellFormedText) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"ascii", true},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\x99", true},  // two, three and four bytes
      {"\xf4\x8f\xbf\xbf", true},                      // U+10FFFF
      {"\xff", false},
      {"\x80", false},
      {"\xc3", false},
      {"\xc1\xbf", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xe2\x82" "a", false},
  };
  // PrintToString shows non-ASCII and invalid bytes escaped, so a failing row can be identified.
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid(text), valid) << ::testing::PrintToString(text);
}

// A positive result is the length of the well-formed sequence at the offset. A negative result is
// minus the number of bytes in the maximal ill-formed subpart. For example, E2 82 before 'a' gives
// −2, so both bytes are treated as one subpart. ED A0 gives −1, because A0 is not allowed after ED
// and only the lead byte is taken.
TEST(Utf8, SequenceLengthGivesTheMaximalSubpartOfAnIllFormedSequence) {
  const std::pair<std::string_view, int> cases[] = {
      {"a", 1},
      {"\xc3\xa9", 2},
      {"\xf0\x9f\x8e\x99", 4},
      {"\x80", -1},          // stray continuation byte
      {"\xc0\x80", -1},      // C0 never starts a sequence
      {"\xe2\x82", -2},      // cut short after two bytes
      {"\xe2\x82" "a", -2},  // interrupted by ASCII
      {"\xed\xa0\x80", -1},  // surrogate: the second byte already fails
      {"\xf4\x90", -1},      // above U+10FFFF
  };
  for (const auto& [bytes, length] : cases) {
    EXPECT_EQ(sequence_length(bytes, 0), length) << ::testing::PrintToString(bytes);
  }
}

// feed stays true while the bytes so far can still begin well-formed text. complete is true only
// at a sequence boundary, so E2 alone is accepted but incomplete, and E2 82 AC is complete.
// Because of &&, 0xA0 is fed only if 0xED was accepted; either way the pair must be rejected, and
// the rejection then sticks.
TEST(Utf8, ValidatorJudgesATextCutAnywhereOnWhatHasArrived) {
  Validator validator;
  EXPECT_TRUE(validator.feed(0xE2));
  EXPECT_FALSE(validator.complete());
  EXPECT_TRUE(validator.feed(0x82));
  EXPECT_TRUE(validator.feed(0xAC));
  EXPECT_TRUE(validator.complete());
  EXPECT_FALSE(validator.feed(0xED) && validator.feed(0xA0));
  EXPECT_FALSE(validator.valid());
  EXPECT_FALSE(validator.feed('a')) << "a rejected text stays rejected";
}

TEST(Utf8, DecodesWellFormedSequences) {
  // The arguments are the offset and the sequence length: three bytes at 0 give U+AC00, and four
  // bytes at 1 give U+1F399.
  EXPECT_EQ(decode("\xea\xb0\x80", 0, 3), U'\uAC00');
  EXPECT_EQ(decode("x\xf0\x9f\x8e\x99", 1, 4), U'\U0001F399');
  const std::string_view text = "a\xc3\xa9\xea\xb0\x80\xf0\x9f\x8e\x99";
  // decode_next advances `at` past each sequence: 1 + 2 + 3 + 4 bytes, so it ends at 10, the size
  // of the text.
  std::size_t at = 0;
  for (const char32_t expected : {U'a', U'\u00E9', U'\uAC00', U'\U0001F399'}) {
    EXPECT_EQ(decode_next(text, at), expected);
  }
  EXPECT_EQ(at, text.size());
}

TEST(Utf8, CountsScalarValues) {
  EXPECT_EQ(count_characters(""), 0u);
  // "가나" is 6 bytes in UTF-8 but 2 scalar values.
  EXPECT_EQ(count_characters("가나"), 2u);
  EXPECT_EQ(count_characters("a\xF0\x9F\x98\x80"), 2u);
}

struct LossyCase {
  const char* name;
  std::string bytes;
  std::string expected;
};

// \uFFFD is U+FFFD REPLACEMENT CHARACTER, EF BF BD in UTF-8.
TEST(Utf8, DecodeLossyReplacesEachMaximalIllFormedSubpartOnce) {
  // Each maximal ill-formed subpart becomes exactly one U+FFFD. A lead byte whose second byte
  // already fails is replaced alone, so E0 80 80 gives three replacements while E2 82 before 'z'
  // gives one. A new lead byte ends the previous subpart and starts a sequence of its own.
  const LossyCase cases[] = {
      {"well-formed text is unchanged", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone continuation byte", "a\x80z", "a\uFFFDz"},
      {"each stray continuation byte on its own", "\x80\xBF", "\uFFFD\uFFFD"},
      {"C0 and C1 never start a sequence", "\xC0\xAF", "\uFFFD\uFFFD"},
      {"bytes above F4 never start a sequence", "\xF5\x80\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated three-byte sequence is one subpart", "\xE2\x82z", "\uFFFDz"},
      {"truncated four-byte sequence at the end", "a\xF0\x9F\x98", "a\uFFFD"},
      {"overlong E0 form: the lead alone", "\xE0\x80\x80", "\uFFFD\uFFFD\uFFFD"},
      {"surrogate ED A0: the lead alone", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"F4 past U+10FFFF: the lead alone", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lead followed by a new lead", "\xE2\x82\xE2\x82\xAC", "\uFFFD\xE2\x82\xAC"},
      {"Unicode's own example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
      {"empty", "", ""},
  };
  for (const LossyCase& c : cases) EXPECT_EQ(decode_lossy(c.bytes), c.expected) << c.name;
}

TEST(Utf8, TrimWhiteSpaceRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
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
  // Trimming removes only the ends: the inner space of "a b" stays. U+200B stays because it is not
  // White_Space, and an all-space text becomes empty.
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quellvox::utf8
