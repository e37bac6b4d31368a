/*
 * Tests parse_semantic_version against two tables. For well-formed texts, it checks the three
 * numbers and the pre-release and build texts. For malformed texts, it checks that the error
 * message starts with the input in double quotes. Each table feeds one parameterized test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "semantic_version.h"

namespace quellvox::app_context {
namespace {

// An empty `pre_release` or `build` means the version has no such part. The test compares both
// fields directly with the parsed fields.
struct ValidCase {
  const char* text;
  std::uint64_t major, minor, patch;
  const char* pre_release;
  const char* build;
};

void PrintTo(const ValidCase& c, std::ostream* out) { *out << c.text; }

class ValidVersion : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidVersion, IsReadIntoItsParts) {
  const ValidCase& c = GetParam();
  const Result<SemanticVersion> version = parse_semantic_version(c.text);
  ASSERT_TRUE(version) << version.message();
  EXPECT_EQ(version->major, c.major);
  EXPECT_EQ(version->minor, c.minor);
  EXPECT_EQ(version->patch, c.patch);
  EXPECT_EQ(version->pre_release, c.pre_release);
  EXPECT_EQ(version->build, c.build);
}

// The last row sets the major number to 18446744073709551615, the largest std::uint64_t value
// (2^64 − 1). The invalid table uses the next integer to show that overflow is refused. Rows are
// named "Case" plus their index because the version texts contain dots and plus signs, which gtest
// does not allow in test names.
INSTANTIATE_TEST_SUITE_P(
    SemanticVersion, ValidVersion,
    ::testing::Values(ValidCase{"1.1.0", 1, 1, 0, "", ""}, ValidCase{"0.0.0", 0, 0, 0, "", ""},
                      ValidCase{"10.20.30", 10, 20, 30, "", ""},
                      ValidCase{"1.2.3-alpha.1+build.5", 1, 2, 3, "alpha.1", "build.5"},
                      ValidCase{"1.0.0-0.3.7", 1, 0, 0, "0.3.7", ""},
                      ValidCase{"1.0.0-x-y-z.--", 1, 0, 0, "x-y-z.--", ""},
                      ValidCase{"1.0.0+0001.sha-5114f85", 1, 0, 0, "", "0001.sha-5114f85"},
                      ValidCase{"1.0.0-rc.1+build-1", 1, 0, 0, "rc.1", "build-1"},
                      ValidCase{"18446744073709551615.0.0", 18446744073709551615u, 0, 0, "", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

class InvalidVersion : public ::testing::TestWithParam<const char*> {};

TEST_P(InvalidVersion, IsAnErrorNamingTheText) {
  const Result<SemanticVersion> version = parse_semantic_version(GetParam());
  ASSERT_FALSE(version);
  // For the input "1.1" the message must begin with "\"1.1\" is not a semantic version: ". Only
  // this prefix is fixed; the reason that follows is not checked.
  EXPECT_THAT(version.message(), ::testing::StartsWith(std::string("\"") + GetParam() + "\" is not a semantic version: "));
}

// The rejected texts cover leading zeros in numbers ("01.1.0") and in numeric pre-release
// identifiers ("-01"). They also cover empty parts or identifiers, surrounding spaces, a second
// plus, a non-digit number and one past the 64-bit maximum.
INSTANTIATE_TEST_SUITE_P(SemanticVersion, InvalidVersion,
                         ::testing::Values("", "1", "1.1", "1.1.0.0", "v1.1.0", "01.1.0", "1.01.0", "1.1.00",
                                           "1..0", "1.1.", ".1.1", "1.1.0 ", " 1.1.0", "1.-1.0", "1.1.0-",
                                           "1.1.0+", "1.1.0-01", "1.1.0-a..b", "1.1.0-a_b", "1.1.0+a+b",
                                           "1.1.0+build.", "18446744073709551616.0.0", "1.1.x"),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace quellvox::app_context
