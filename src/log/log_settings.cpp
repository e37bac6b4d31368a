/*
 * Turns the raw QUELLVOX_LOG and NO_COLOR values into the run's settings plus an optional report
 * line. It starts from an INFO filter, with colour decided up front.
 */
#include "log/log_settings.h"

#include "common/debug_quote.h"
#include "common/utf8.h"

#include <fmt/format.h>

namespace quellvox::log {
namespace {

bool colour_wanted(std::optional<std::string_view> no_color_value) {
  return !no_color_value || no_color_value->empty() || !utf8::is_valid(*no_color_value);
}

}  // namespace

SettingsReading read_settings(std::optional<std::string_view> filter_value,
                              std::optional<std::string_view> no_color_value) {
  SettingsReading reading{{filter_at(Level::Info), colour_wanted(no_color_value)}, std::nullopt};
  if (!filter_value) return reading;

  if (!utf8::is_valid(*filter_value)) {
    reading.report = fmt::format("Ignoring `{}`: environment variable was not valid unicode: {}\n",
                                 kFilterVariable, debug_quoted(*filter_value, EscapedCharacters::controls));
    // The INFO default is kept here, unlike on a parse failure below.
    return reading;
  }

  Result<Filter> parsed = parse_filter(*filter_value);
  if (parsed) {
    reading.settings.filter = std::move(parsed).value();
  } else {
    reading.report = fmt::format("Ignoring `{}={}`: {}\n", kFilterVariable,
                                 debug_quoted(*filter_value, EscapedCharacters::controls), parsed.message());
    // Replacing the default with an empty filter means no event passes after a bad value.
    reading.settings.filter = Filter{};
  }
  return reading;
}

}  // namespace quellvox::log
