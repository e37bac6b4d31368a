#include <gtest/gtest.h>

#include <string>

#include "common/debug_quote.h"

namespace quellvox {
namespace {

struct QuoteCase {
  std::string text;
  std::string controls;    // quoted with EscapedCharacters::controls
  std::string rust_debug;  // quoted with EscapedCharacters::rust_debug
};

TEST(DebugQuoted, EscapesByNameTheChosenCharactersAndIllFormedBytes) {
  const QuoteCase cases[] = {
      {"info", R"("info")", R"("info")"},
      {"", R"("")", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
      {"\t\r\n", R"("\t\r\n")", R"("\t\r\n")"},
      {std::string("\0", 1), R"("\0")", R"("\0")"},
      {"\x01\x1f\x1b\x7f\xc2\x85\xc2\x9b", R"("\u{1}\u{1f}\u{1b}\u{7f}\u{85}\u{9b}")",
       R"("\u{1}\u{1f}\u{1b}\u{7f}\u{85}\u{9b}")"},
      {"caf\xc3\xa9 it's", "\"caf\xc3\xa9 it's\"", "\"caf\xc3\xa9 it's\""},
      {"한국어 😀/", R"("한국어 😀/")", R"("한국어 😀/")"},
      // Combining marks, format characters and private use: only Rust's set escapes them.
      {"e\xcc\x81", "\"e\xcc\x81\"", R"("e\u{301}")"},
      {"a\xe2\x80\x8b" "b", "\"a\xe2\x80\x8b" "b\"", R"("a\u{200b}b")"},
      {"\xef\xbb\xbf", "\"\xef\xbb\xbf\"", R"("\u{feff}")"},
      {"\xee\x80\x80", "\"\xee\x80\x80\"", R"("\u{e000}")"},
      // Each byte outside well-formed UTF-8 on its own.
      {"info\xff", R"("info\xFF")", R"("info\xFF")"},
      {"\xe2\x82=x", R"("\xE2\x82=x")", R"("\xE2\x82=x")"},  // a sequence cut short
      {"\xc0\x80", R"("\xC0\x80")", R"("\xC0\x80")"},        // an overlong NUL
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(debug_quoted(c.text, EscapedCharacters::controls), c.controls) << c.controls;
    EXPECT_EQ(debug_quoted(c.text, EscapedCharacters::rust_debug), c.rust_debug) << c.rust_debug;
  }
}

}  // namespace
}  // namespace quellvox
