#pragma once

#include <cstdint>
#include <string_view>

namespace quellvox::server {

// Checks UTF-8 one byte at a time and rejects at the first byte that no valid text
// could continue with, so a text cut anywhere is judged on what has arrived so far.
class Utf8Validator {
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

bool is_valid_utf8(std::string_view text);

}  // namespace quellvox::server
