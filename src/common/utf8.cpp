/*
 * Builds the UTF-8 helpers on one byte-at-a-time Validator. sequence_length runs a fresh validator
 * from a position to measure one sequence, and decode_lossy uses that length to copy the sequence
 * or replace it. decode and decode_next turn an already valid sequence into its scalar value;
 * trim_white_space and count_characters expect well-formed input.
 */
#include "common/utf8.h"

namespace quellvox::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

bool Validator::feed(std::uint8_t byte) {
  if (!valid_) return false;
  if (pending_ > 0) {
    // The allowed continuation range is 80..BF unless the lead narrowed it, and it is reset after
    // each continuation, so E0 80 fails at the 80 while E0 A0 80 passes.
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
    // Bytes 80..C1 and F5..FF cannot lead a sequence; C0 and C1 could only start overlong forms.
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
    // A failure on the first byte gives -1, a later one minus the bytes accepted so far: E2 82 41
    // gives -2 and leaves 41 for the next call.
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
  // The lead keeps its low bits under 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes; E2 82 AC gives 2,
  // then 0x82, then 0x20AC.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) value = (value << 6) | (byte(at + i) & 0x3F);
  return value;
}

char32_t decode_next(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The length comes from the lead byte alone, which holds only for well-formed text.
  const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  const char32_t value = decode(text, at, length);
  at += static_cast<std::size_t>(length);
  return value;
}

std::string decode_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const int length = sequence_length(bytes, at);
    if (length > 0) {
      text.append(bytes.substr(at, static_cast<std::size_t>(length)));
      at += static_cast<std::size_t>(length);
    } else {
      text.append(kReplacement);
      at += static_cast<std::size_t>(-length);
    }
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(decode_next(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && is_continuation(text[start])) --start;
    std::size_t next = start;
    if (!is_white_space(decode_next(text, next))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  // Counts lead bytes, since each scalar value has exactly one.
  for (char c : text) count += is_continuation(c) ? 0 : 1;
  return count;
}

}  // namespace quellvox::utf8
