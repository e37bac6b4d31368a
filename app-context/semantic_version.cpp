/*
 * Parses Semantic Versioning text by taking parts off the end: first the build part after the
 * first '+', then the pre-release after the first '-' of what remains, then exactly three
 * dot-separated numbers. valid_identifiers checks the identifier lists, and numeric_identifier
 * checks each number for leading zeros and 64-bit range. Every failure is an Error that quotes the
 * whole text and gives a reason.
 */
#include "semantic_version.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>

namespace quellvox::app_context {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

// A numeric identifier: digits without a leading zero ("0" itself is fine), in 64 bits.
std::optional<std::uint64_t> numeric_identifier(std::string_view text) {
  // Leading zeros are rejected here because from_chars would read "01" as 1.
  if (text.empty() || !all_digits(text) || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports result_out_of_range for 18446744073709551616 and above, so such numbers
  // fail here.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; in a pre-release, an all-digit
// identifier must also not start with a zero.
bool valid_identifiers(std::string_view text, bool pre_release) {
  // Empty text, "a..b" and a trailing dot each produce an empty identifier and fail.
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view identifier = text.substr(0, dot);
    if (identifier.empty() || !std::all_of(identifier.begin(), identifier.end(), is_identifier_char)) {
      return false;
    }
    // "007" passes in a build part but not in a pre-release, and an all-digit pre-release
    // identifier beyond 64 bits also fails here.
    if (pre_release && all_digits(identifier) && !numeric_identifier(identifier)) {
      return false;
    }
    if (dot == std::string_view::npos) {
      return true;
    }
    text.remove_prefix(dot + 1);
  }
}

Error not_a_version(std::string_view text, std::string_view reason) {
  return Error{fmt::format("\"{}\" is not a semantic version: {}", text, reason)};
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  std::string_view rest = text;
  std::string_view build;
  // '+' is split off first because a build part may hold '-', as in "1.0.0+build-5".
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    if (!valid_identifiers(build, false)) {
      return not_a_version(text, "the build part is not dot-separated [0-9A-Za-z-] identifiers");
    }
  }
  std::string_view pre_release;
  // Splitting at the first '-' keeps any later hyphens in the pre-release: "1.0.0-rc-1" gives
  // "rc-1".
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    pre_release = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    if (!valid_identifiers(pre_release, true)) {
      return not_a_version(text,
                           "the pre-release part is not dot-separated [0-9A-Za-z-] identifiers "
                           "without leading zeros in numbers");
    }
  }

  std::uint64_t numbers[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) {
      return not_a_version(text, "it needs exactly three numbers, MAJOR.MINOR.PATCH");
    }
    const std::optional<std::uint64_t> number = numeric_identifier(rest.substr(0, dot));
    if (!number) {
      return not_a_version(text, "MAJOR, MINOR and PATCH are 64-bit numbers without leading zeros");
    }
    numbers[i] = *number;
    // For example, "1.2.3-rc.1+b7" ends here with 1, 2 and 3, pre-release "rc.1" and build "b7".
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return SemanticVersion{numbers[0], numbers[1], numbers[2], std::string(pre_release),
                         std::string(build)};
}

}  // namespace quellvox::app_context
