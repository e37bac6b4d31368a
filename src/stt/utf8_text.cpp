/*
 * UTF-8 helpers for recognised text. decode_utf8_lossy turns any byte string into well-formed
 * UTF-8: it copies each sequence that utf8::sequence_length accepts and writes one U+FFFD for each
 * rejected run. The other functions walk text one sequence at a time with decode_one, which takes
 * a sequence's length from its lead byte alone. They therefore need input that is already
 * well-formed, such as the lossy decoder's output.
 */
#include "stt/utf8_text.h"

#include "common/utf8.h"

namespace quellvox::stt {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Decodes the well-formed sequence at `at` and moves `at` past it.
char32_t decode_one(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // Examples: a lead byte below 0x80 is ASCII, one byte; 0xC3 gives 2 bytes, 0xE2 gives 3 and 0xF0
  // gives 4. Well-formed text never starts a sequence with a continuation byte.
  const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  const char32_t value = utf8::decode(text, at, length);
  at += static_cast<std::size_t>(length);
  return value;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    // A positive length is a valid sequence to copy unchanged; a negative one is the count of
    // ill-formed bytes that one U+FFFD replaces.
    const int length = utf8::sequence_length(bytes, at);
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
    if (!is_white_space(decode_one(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && is_continuation(text[start])) --start;
    std::size_t next = start;
    if (!is_white_space(decode_one(text, next))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  // Each scalar value has exactly one byte that is not a continuation byte, so "é" (C3 A9) counts
  // as one.
  for (char c : text) count += is_continuation(c) ? 0 : 1;
  return count;
}

bool is_one_character_repeated(std::string_view text) {
  if (text.empty()) return true;
  std::size_t at = 0;
  const char32_t first = decode_one(text, at);
  while (at < text.size()) {
    if (decode_one(text, at) != first) return false;
  }
  return true;
}

}  // namespace quellvox::stt
