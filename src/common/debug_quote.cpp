#include "common/debug_quote.h"

#include <fmt/format.h>

#include <cstdint>
#include <iterator>

#include "common/utf8.h"

namespace quellvox {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool escaped_in_rust_debug(char32_t c) {
  if (is_control(c)) return true;
  if (c == 0xAD || c == 0x61C || c == 0x180E || c == 0xFEFF) return true;
  if (c >= 0x300 && c <= 0x36F) return true;
  if (c >= 0x200B && c <= 0x200F) return true;
  if (c >= 0x2028 && c <= 0x202E) return true;
  if (c >= 0x2060 && c <= 0x206F) return true;
  if (c >= 0x20D0 && c <= 0x20FF) return true;
  if (c >= 0xFE00 && c <= 0xFE0F) return true;
  if (c >= 0xFE20 && c <= 0xFE2F) return true;
  if (c >= 0xFFF0 && c <= 0xFFFB) return true;
  // This catches code points whose low 16 bits are FFFE or FFFF, in every plane. For example,
  // 0x1FFFF & 0xFFFE is 0xFFFE.
  if ((c & 0xFFFE) == 0xFFFE) return true;
  if (c >= 0xE000 && c <= 0xF8FF) return true;
  if (c >= 0xE0000 && c <= 0xE0FFF) return true;
  return c >= 0xF0000;
}

bool is_escaped(char32_t c, EscapedCharacters escaped) {
  return escaped == EscapedCharacters::controls ? is_control(c) : escaped_in_rust_debug(c);
}

void append_character(std::string& out, char32_t c, std::string_view bytes, EscapedCharacters escaped) {
  switch (c) {
    // The switch runs before is_escaped, so \0, \t, \n and \r keep their short forms even though
    // they are controls. Quotes and backslashes are escaped in either mode.
    case U'\0': out += "\\0"; return;
    case U'\t': out += "\\t"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'"': out += "\\\""; return;
    case U'\\': out += "\\\\"; return;
    default: break;
  }
  if (is_escaped(c, escaped)) {
    fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  } else {
    out += bytes;
  }
}

}  // namespace

std::string debug_quoted(std::string_view text, EscapedCharacters escaped) {
  std::string out = "\"";
  while (!text.empty()) {
    if (const int length = utf8::sequence_length(text, 0); length > 0) {
      append_character(out, utf8::decode(text, 0, length), text.substr(0, static_cast<std::size_t>(length)), escaped);
      text.remove_prefix(static_cast<std::size_t>(length));
    } else {
      // A lone 0xFF byte becomes \xFF, and scanning resumes at the next byte.
      fmt::format_to(std::back_inserter(out), "\\x{:02X}", static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
    }
  }
  out += '"';
  return out;
}

}  // namespace quellvox
