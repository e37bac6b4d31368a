/*
 * Copies text into an output buffer and replaces terminal-steering bytes with visible escapes;
 * everything else, invalid UTF-8 included, passes through byte for byte.
 */
#include "log/log_sanitize.h"

#include <fmt/format.h>

#include <cstddef>

namespace quellvox::log {
namespace {

bool is_escaped_ascii(unsigned char byte) {
  return byte == 0x07 || byte == 0x08 || byte == 0x0C || byte == 0x1B || byte == 0x7F;
}

// In UTF-8, U+0080-U+009F are the two bytes C2 80 to C2 9F.
bool starts_with_c1_control(std::string_view text) {
  return text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xC2 &&
         static_cast<unsigned char>(text[1]) >= 0x80 && static_cast<unsigned char>(text[1]) <= 0x9F;
}

}  // namespace

void append_sanitized(std::string& out, std::string_view text) {
  std::size_t clean_from = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (is_escaped_ascii(byte)) {
      // clean_from marks the start of the unchanged run, which is flushed in one append before
      // each escape.
      out.append(text, clean_from, i - clean_from);
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", byte);
      clean_from = i += 1;
    } else if (starts_with_c1_control(text.substr(i))) {
      out.append(text, clean_from, i - clean_from);
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      clean_from = i += 2;
    } else {
      i += 1;
    }
  }
  out.append(text, clean_from);
}

}  // namespace quellvox::log
