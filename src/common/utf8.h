#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quellvox::utf8 {

// Checks UTF-8 one byte at a time and rejects at the first byte that no valid text
// could continue with (overlong forms, surrogates and values above U+10FFFF fail at
// the byte that shows them), so a text cut anywhere is judged on what has arrived.
class Validator {
 public:
  // False once the bytes so far can no longer begin a valid text; stays false.
  bool feed(std::uint8_t byte);

  // Whether the bytes so far end on a character boundary.
  bool complete() const { return valid_ && pending_ == 0; }
  bool valid() const { return valid_; }

 private:
  bool valid_ = true;
  int pending_ = 0;  // continuation bytes still to come
  std::uint8_t low_ = 0x80;
  std::uint8_t high_ = 0xBF;
};

bool is_valid(std::string_view text);

// The length of the well-formed sequence that starts at `at`, or, when it is
// ill-formed, minus the length of its maximal subpart (at least one byte).
int sequence_length(std::string_view bytes, std::size_t at);

// The scalar value of the well-formed sequence of `length` bytes at `at`.
char32_t decode(std::string_view bytes, std::size_t at, int length);

// The scalar value of the well-formed sequence at `at`; moves `at` past it.
char32_t decode_next(std::string_view text, std::size_t& at);

// Decodes bytes as UTF-8, replacing each maximal ill-formed subsequence by one
// U+FFFD, as the Unicode standard recommends.
std::string decode_lossy(std::string_view bytes);

// Well-formed UTF-8 without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// The number of Unicode scalar values of well-formed UTF-8.
std::size_t count_characters(std::string_view text);

}  // namespace quellvox::utf8
