/*
 * Checks the text that append_line and append_timestamp write. It covers the fixed layout of a
 * line, the coloured form that wraps each piece in escape sequences, the escaping of control bytes
 * in messages, and appending to the buffer rather than replacing it. Every line test uses the one
 * timestamp kMarch4, so a change to the time format shows up in each case.
 */
#include "log/log_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quellvox::log {
namespace {

using namespace std::chrono;

// Adds the time of day to midnight of the date on the system clock, which is UTC.
Timestamp at(year_month_day date, microseconds time_of_day) { return sys_days{date} + time_of_day; }

// 89012 microseconds must print as the six digits .089012, so this value also checks the leading
// zero of the fraction.
const Timestamp kMarch4 = at(2025y / March / 4, hours{5} + minutes{6} + seconds{7} + microseconds{89012});

// Uses a fresh buffer on each call, so the result holds exactly one line.
std::string line(Level level, std::string_view target, std::string_view message, bool colour) {
  std::string out;
  append_line(out, LineEvent{kMarch4, level, target, message}, colour);
  return out;
}

TEST(LogLine, PlainLinePadsTheLevelToFiveCharacters) {
  // Levels are right-aligned in five columns. INFO and WARN get a leading space, so they follow
  // the timestamp after two spaces, while ERROR, DEBUG and TRACE follow after one.
  const std::pair<Level, std::string_view> cases[] = {
      {Level::Info, "2025-03-04T05:06:07.089012Z  INFO quellvox_desktop: Quellvox Desktop started on port 19800\n"},
      {Level::Warn, "2025-03-04T05:06:07.089012Z  WARN quellvox_desktop: Quellvox Desktop started on port 19800\n"},
      {Level::Error, "2025-03-04T05:06:07.089012Z ERROR quellvox_desktop: Quellvox Desktop started on port 19800\n"},
      {Level::Debug, "2025-03-04T05:06:07.089012Z DEBUG quellvox_desktop: Quellvox Desktop started on port 19800\n"},
      {Level::Trace, "2025-03-04T05:06:07.089012Z TRACE quellvox_desktop: Quellvox Desktop started on port 19800\n"},
  };
  for (const auto& [level, expected] : cases) {
    EXPECT_EQ(line(level, target::kApp, "Quellvox Desktop started on port 19800", false), expected);
  }
}

TEST(LogLine, ColouredLineWrapsEachPieceAndResetsAfterIt) {
  // Timestamp, level, target and colon each get their own escape sequence and reset. The colon is
  // wrapped separately from the target, and the message itself is not wrapped.
  EXPECT_EQ(line(Level::Info, target::kTray, "Settings window opened", true),
            "\x1b[2m2025-03-04T05:06:07.089012Z\x1b[0m \x1b[32m INFO\x1b[0m "
            "\x1b[2mquellvox_desktop::tray\x1b[0m\x1b[2m:\x1b[0m Settings window opened\n");

  const std::pair<Level, std::string_view> level_pieces[] = {
      {Level::Error, "\x1b[31mERROR\x1b[0m "}, {Level::Warn, "\x1b[33m WARN\x1b[0m "},
      {Level::Info, "\x1b[32m INFO\x1b[0m "},  {Level::Debug, "\x1b[34mDEBUG\x1b[0m "},
      {Level::Trace, "\x1b[35mTRACE\x1b[0m "},
  };
  for (const auto& [level, piece] : level_pieces) {
    // Checks only that the level piece, with its padding inside the escapes, appears somewhere in
    // the line.
    EXPECT_NE(line(level, target::kApp, "m", true).find(piece), std::string::npos) << piece;
  }
}

TEST(LogLine, MessageIsSanitisedButTheLineKeepsItsShape) {
  // The escape byte in the message comes out as the four characters \x1b. It therefore cannot act
  // on a terminal, and the line still ends in a single newline.
  EXPECT_EQ(line(Level::Error, target::kTray, "Failed to open settings window: \x1b[31mred", false),
            "2025-03-04T05:06:07.089012Z ERROR quellvox_desktop::tray: Failed to open settings window: "
            "\\x1b[31mred\n");
}

TEST(LogLine, AppendsToWhatTheBufferHolds) {
  // Whatever the buffer already holds must stay in front of the new line.
  std::string out = "kept|";
  append_line(out, LineEvent{kMarch4, Level::Info, target::kApp, "x"}, false);
  EXPECT_EQ(out, "kept|2025-03-04T05:06:07.089012Z  INFO quellvox_desktop: x\n");
}

TEST(LogTimestamp, WritesUtcWithMicrosecondsAndTheYearRules) {
  // Covers the epoch, a leap day, one microsecond before the epoch, and years outside 0000 to
  // 9999. Year 10000 takes a plus sign and a fifth digit, year 0 prints as 0000, and years before
  // 0 take a minus sign with four digits.
  const std::pair<Timestamp, std::string_view> cases[] = {
      {Timestamp{}, "1970-01-01T00:00:00.000000Z"},
      {kMarch4, "2025-03-04T05:06:07.089012Z"},
      {at(2024y / February / 29, hours{23} + minutes{59} + seconds{59} + microseconds{999999}),
       "2024-02-29T23:59:59.999999Z"},
      {Timestamp{} - microseconds{1}, "1969-12-31T23:59:59.999999Z"},
      {at(year{812} / 7 / 9, microseconds{5}), "0812-07-09T00:00:00.000005Z"},
      {at(year{9999} / 12 / 31, hours{23}), "9999-12-31T23:00:00.000000Z"},
      {at(year{10000} / 1 / 1, {}), "+10000-01-01T00:00:00.000000Z"},
      {at(year{0} / 1 / 1, {}), "0000-01-01T00:00:00.000000Z"},
      {at(year{0} / 1 / 1, {}) - microseconds{1}, "-0001-12-31T23:59:59.999999Z"},
      {at(year{-44} / 3 / 15, {}), "-0044-03-15T00:00:00.000000Z"},
  };
  for (const auto& [time, expected] : cases) {
    std::string out;
    append_timestamp(out, time);
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
}  // namespace quellvox::log
