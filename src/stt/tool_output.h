#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <vector>

namespace quellvox::stt {

// The lines of a tool's text output: each ends at a line feed, which goes with a
// carriage return directly before it; text after the last line feed is one more line.
std::vector<std::string_view> output_lines(std::string_view text);

// The pieces of `text` before and after the first `separator`, the second one ending
// at the next separator; absent when `text` holds no separator.
struct LeadingPieces {
  std::string_view first;
  std::string_view second;
};
std::optional<LeadingPieces> leading_pieces(std::string_view text, std::string_view separator);

// A decimal number as the tools print it: an optional "+", then one or more digits
// only, within the range of T.
template <std::unsigned_integral T>
std::optional<T> read_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  T value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace quellvox::stt
