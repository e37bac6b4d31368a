#include "common/utf8.h"

namespace quellvox::utf8 {

bool Validator::feed(std::uint8_t byte) {
  if (!valid_) return false;
  if (pending_ > 0) {
    if (byte < low_ || byte > high_) return valid_ = false;
    --pending_;
    low_ = 0x80;
    high_ = 0xBF;
    return true;
  }
  if (byte < 0x80) return true;
  // The lead byte fixes the length and, for E0, ED, F0 and F4, narrows the second byte.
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

bool is_valid(std::string_view text) {
  Validator validator;
  for (const char c : text) {
    if (!validator.feed(static_cast<std::uint8_t>(c))) return false;
  }
  return validator.complete();
}

int sequence_length(std::string_view bytes, std::size_t at) {
  Validator validator;
  int length = 0;
  for (std::size_t i = at; i < bytes.size(); ++i) {
    if (!validator.feed(static_cast<std::uint8_t>(bytes[i]))) return length == 0 ? -1 : -length;
    ++length;
    if (validator.complete()) return length;
  }
  return -length;
}

char32_t decode(std::string_view bytes, std::size_t at, int length) {
  const auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]));
  };
  const char32_t lead = byte(at);
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) value = (value << 6) | (byte(at + i) & 0x3F);
  return value;
}

}  // namespace quellvox::utf8
