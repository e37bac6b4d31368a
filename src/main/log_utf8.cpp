/*
 * Decodes one UTF-8 character at a time from the front of a text and rejects malformed sequences.
 * is_valid_utf8 checks a whole text by stepping through it with that decoder.
 */
#include "main/log_utf8.h"

namespace quellvox::log {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::optional<Utf8Char> decode_utf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return Utf8Char{lead, 1};

  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t smallest = 0;
  // The lead byte's high bits give the length and its payload bits: for "é", C3 A9, the lead C3
  // gives 2 bytes and payload 3.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!is_continuation(byte)) return std::nullopt;
    // Each continuation adds six bits: (3 << 6) | 0x29 = 0xE9.
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  // smallest rejects overlong forms, e.g. C0 80 decodes to 0, which is below 0x80.
  if (code_point < smallest || surrogate || code_point > 0x10FFFF) return std::nullopt;
  return Utf8Char{code_point, length};
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::optional<Utf8Char> next = decode_utf8(text);
    if (!next) return false;
    text.remove_prefix(next->length);
  }
  return true;
}

}  // namespace quellvox::log
