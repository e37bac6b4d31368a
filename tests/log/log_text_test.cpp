/*
 * Checks that append_sanitized escapes terminal control characters into visible text. Tab,
 * newline, carriage return, other C0 controls, NUL and ordinary multibyte characters are copied
 * unchanged.
 */
#include "log/log_sanitize.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quellvox::log {
namespace {

TEST(LogSanitize, EscapesTerminalControlsAndLeavesEverythingElse) {
  // The NUL case gives its lengths explicitly, since a plain literal would end at the NUL.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain text", "plain text"},
      {"\x1b[2J", "\\x1b[2J"},
      {"bell\a back\b feed\f del\x7f", "bell\\x07 back\\x08 feed\\x0c del\\x7f"},
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      {"\xc2\x80 \xc2\x85 \xc2\x9b \xc2\x9f", "\\u{80} \\u{85} \\u{9b} \\u{9f}"},
      {"nbsp\xc2\xa0 \xc3\xa9t\xc3\xa9 \xe2\x82\xac", "nbsp\xc2\xa0 \xc3\xa9t\xc3\xa9 \xe2\x82\xac"},
      {"\x1b\x1b\xc2\x9b", "\\x1b\\x1b\\u{9b}"},
      {"\x01\x1f", "\x01\x1f"},  // other C0 controls pass unchanged
      {std::string_view("nul\0in", 6), std::string_view("nul\0in", 6)},
  };
  for (const auto& [text, expected] : cases) {
    // Each case starts from a fresh string, since append_sanitized appends to whatever out already
    // holds.
    std::string out;
    append_sanitized(out, text);
    EXPECT_EQ(out, expected) << text;
  }
}

}  // namespace
}  // namespace quellvox::log
