#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quellvox::log {

// One character read from the start of a UTF-8 text.
struct Utf8Char {
  char32_t code_point;
  std::size_t length;  // bytes it takes
};

// The character the text starts with, or nothing when its first byte begins no valid
// sequence (stray continuation byte, overlong form, surrogate, above U+10FFFF, cut short).
std::optional<Utf8Char> decode_utf8(std::string_view text);

bool is_valid_utf8(std::string_view text);

}  // namespace quellvox::log
