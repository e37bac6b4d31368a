/*
 * Checks how read_settings turns a filter value and a colour value into settings and an optional
 * report. A bad filter yields a one-line report that quotes the value with its special characters
 * escaped. A good or absent filter yields no report. Colour turns off only for a non-empty value
 * that is valid Unicode.
 */
#include "log/log_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace quellvox::log {
namespace {

TEST(LogSettings, ReportsABadFilterValueWithTheValueQuoted) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"info=debug=trace",
       "Ignoring `QUELLVOX_LOG=\"info=debug=trace\"`: invalid filter directive: too many '=' in filter "
       "directive, expected 0 or 1\n"},
      {"say\"hi\\\t=loud",
       "Ignoring `QUELLVOX_LOG=\"say\\\"hi\\\\\\t=loud\"`: error parsing level filter: expected one of "
       "\"off\", \"error\", \"warn\", \"info\", \"debug\", \"trace\", or a number 0-5\n"},
      {"info\xff\x1b",
       "Ignoring `QUELLVOX_LOG`: environment variable was not valid unicode: \"info\\xFF\\u{1b}\"\n"},
  };
  // The value follows a failed expectation so that the failing case is named in the output.
  for (const auto& [value, report] : cases) {
    EXPECT_EQ(read_settings(value, std::nullopt).report, std::optional<std::string>(report)) << value;
  }
}

TEST(LogSettings, GoodOrMissingFilterValuesAreNotReported) {
  // Covers an unset value, an empty one, a trailing comma and a directive with a single '='.
  for (std::optional<std::string_view> value : {std::optional<std::string_view>(), {""}, {"info,"}, {"x=3"}}) {
    EXPECT_EQ(read_settings(value, std::nullopt).report, std::nullopt);
  }
}

TEST(LogSettings, ColourIsOffOnlyForANonEmptyUnicodeNoColor) {
  const std::pair<std::optional<std::string_view>, bool> cases[] = {
      {std::nullopt, true}, {"", true}, {"\xff", true}, {"1", false}, {"0", false}, {"false", false},
  };
  for (const auto& [no_color, colour] : cases) {
    EXPECT_EQ(read_settings(std::nullopt, no_color).settings.colour, colour)
        << (no_color ? std::string(*no_color) : "(unset)");
  }
}

}  // namespace
}  // namespace quellvox::log
