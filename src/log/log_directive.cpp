/*
 * Parses log filter directives: a bare level, a bare target, or target[{field,...}]=level. The
 * text is split on '=' and the left side on "[{", each allowed at most once; a level reads as a
 * number 0 to 5 or as one of six words matched without regard to ASCII case, and a missing level
 * means Error.
 */
#include "log/log_directive.h"

#include <array>
#include <cstddef>
#include <utility>

#include "common/ascii_case.h"

namespace quellvox::log {
namespace {

constexpr std::string_view kFieldListOpen = "[{";
constexpr std::string_view kFieldListClose = "}]";

constexpr std::string_view kLevelError =
    "error parsing level filter: expected one of \"off\", \"error\", \"warn\", \"info\", \"debug\", "
    "\"trace\", or a number 0-5";

Error directive_error(std::string_view reason) {
  return Error{"invalid filter directive: " + std::string(reason)};
}

// A decimal number with an optional leading "+"; anything above 5 does not read.
std::optional<Level> parse_level_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checking after each digit keeps the sum from overflowing: "+3" gives Info, "05" gives Trace,
    // and "6" or "12" fail.
    if (value > 5) return std::nullopt;
  }
  return static_cast<Level>(value);
}

// Splits at every occurrence of separator; an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  // "a==b" gives "a", "" and "b"; a text without the separator comes back as its only piece.
  for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator)) {
    pieces.push_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
  pieces.push_back(text);
  return pieces;
}

std::vector<std::string> parse_field_names(std::string_view list) {
  while (list.ends_with(kFieldListClose)) list.remove_suffix(kFieldListClose.size());
  std::vector<std::string> names;
  for (std::string_view name : split(list, ",")) {
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

}  // namespace

std::optional<Level> parse_level(std::string_view text) {
  if (text.empty()) return Level::Error;
  if (auto level = parse_level_number(text)) return level;
  static constexpr std::array<std::pair<std::string_view, Level>, 6> kWords{{
      {"off", Level::Off},
      {"error", Level::Error},
      {"warn", Level::Warn},
      {"info", Level::Info},
      {"debug", Level::Debug},
      {"trace", Level::Trace},
  }};
  for (const auto& [word, level] : kWords) {
    if (ascii::equals_ignoring_case(text, word)) return level;
  }
  return std::nullopt;
}

Result<Directive> parse_directive(std::string_view text) {
  const std::vector<std::string_view> sides = split(text, "=");
  if (sides.size() > 2) return directive_error("too many '=' in filter directive, expected 0 or 1");

  if (sides.size() == 1) {
    // Without '=', text that reads as a level, such as "warn" or "2", sets a threshold with no
    // target; anything else names a target enabled through Trace.
    if (auto level = parse_level(text)) return Directive{std::nullopt, {}, *level};
    return Directive{std::string(text), {}, Level::Trace};
  }

  const std::vector<std::string_view> target_and_fields = split(sides[0], kFieldListOpen);
  if (target_and_fields.size() > 2) {
    return directive_error("too many '[{' in filter directive, expected 0 or 1");
  }
  // The target may be empty, as in "=info" or "[{a}]=info".
  Directive directive{std::string(target_and_fields[0]), {}, Level::Trace};
  if (target_and_fields.size() == 2) {
    if (!target_and_fields[1].ends_with(kFieldListClose)) {
      return directive_error("expected fields list to end with '}]'");
    }
    directive.field_names = parse_field_names(target_and_fields[1]);
  }
  // A level that does not read gives the fixed level message rather than the invalid directive
  // prefix.
  const std::optional<Level> threshold = parse_level(sides[1]);
  if (!threshold) return Error{std::string(kLevelError)};
  directive.threshold = *threshold;
  return directive;
}

}  // namespace quellvox::log
