/*
 * Builds a double-quoted, escaped rendering of any byte string, reading it one UTF-8 sequence at a
 * time.
 */
#include "log/log_quote.h"

#include "common/utf8.h"

#include <fmt/format.h>

namespace quellvox::log {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void append_escaped(std::string& out, char32_t c, std::string_view bytes) {
  switch (c) {
    case U'\0': out += "\\0"; return;
    case U'\t': out += "\\t"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'"': out += "\\\""; return;
    case U'\\': out += "\\\\"; return;
    default: break;
  }
  if (is_control(c)) {
    fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  } else {
    out += bytes;
  }
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    if (const int length = utf8::sequence_length(text, 0); length > 0) {
      append_escaped(out, utf8::decode(text, 0, length), text.substr(0, length));
      text.remove_prefix(static_cast<std::size_t>(length));
    } else {
      // A byte that starts no sequence is shown alone in upper-case hex and skipped, so decoding
      // resumes at the next byte.
      fmt::format_to(std::back_inserter(out), "\\x{:02X}", static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
    }
  }
  out += '"';
  return out;
}

}  // namespace quellvox::log
