#include <gtest/gtest.h>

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
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid(text), valid) << ::testing::PrintToString(text);
}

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
  EXPECT_EQ(decode("\xea\xb0\x80", 0, 3), U'\uAC00');
  EXPECT_EQ(decode("x\xf0\x9f\x8e\x99", 1, 4), U'\U0001F399');
}

}  // namespace
}  // namespace quellvox::utf8
