/*
 * Changes case only for A-Z, by offset, and leaves every other byte, including UTF-8 bytes above
 * 0x7F, as it is. The length is kept, so comparison goes byte by byte.
 */
#include "common/ascii_case.h"

#include <algorithm>

namespace quellvox::ascii {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string to_lower(std::string_view text) {
  std::string lowered(text);
  std::ranges::transform(lowered, lowered.begin(), lower);
  return lowered;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace quellvox::ascii
