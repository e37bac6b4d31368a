/*
 * Splits tool output into lines and takes the first two separator-delimited pieces of a line.
 * Every result is a view into the caller's text, which must outlive it.
 */
#include "stt/tool_output.h"

namespace quellvox::stt {

std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A carriage return is dropped only before a line feed, so "a\r\nb\r" gives "a" and "b\r".
    // "a\n" gives just "a", with no empty line after it.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<LeadingPieces> leading_pieces(std::string_view text, std::string_view separator) {
  const std::size_t first_end = text.find(separator);
  if (first_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(first_end + separator.size());
  // When no second separator follows, find gives npos and substr takes the whole rest, so "x|y"
  // with "|" gives "x" and "y".
  return LeadingPieces{text.substr(0, first_end), rest.substr(0, rest.find(separator))};
}

}  // namespace quellvox::stt
