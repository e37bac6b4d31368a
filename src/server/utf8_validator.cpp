#include "server/utf8_validator.h"

namespace quellvox::server {

bool Utf8Validator::feed(std::uint8_t byte) {
  if (!valid_) return false;
  if (pending_ > 0) {
    if (byte < low_ || byte > high_) return valid_ = false;
    --pending_;
    low_ = 0x80;
    high_ = 0xBF;
    return true;
  }
  if (byte < 0x80) return true;
  // The lead byte fixes the length and, for E0, ED, F0 and F4, narrows the second
  // byte so that overlong forms, surrogates and values above U+10FFFF fail at once.
  if (byte >= 0xC2 && byte <= 0xDF) {
    pending_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    pending_ = 2;
    if (byte == 0xE0) low_ = 0xA0;
    if (byte == 0xED) high_ = 0x9F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    pending_ = 3;
    if (byte == 0xF0) low_ = 0x90;
    if (byte == 0xF4) high_ = 0x8F;
  } else {
    return valid_ = false;
  }
  return true;
}

bool is_valid_utf8(std::string_view text) {
  Utf8Validator validator;
  for (const char c : text) {
    if (!validator.feed(static_cast<std::uint8_t>(c))) return false;
  }
  return validator.complete();
}

}  // namespace quellvox::server
