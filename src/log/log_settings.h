#pragma once

#include "log/log_filter.h"

#include <optional>
#include <string>
#include <string_view>

namespace quellvox::log {

// Name of the environment variable that holds the filter directives.
inline constexpr const char* kFilterVariable = "QUELLVOX_LOG";

// How the log output behaves for the whole run.
struct LogSettings {
  Filter filter;
  bool colour = true;
};

// The settings, and the line for standard error that reports a bad filter value.
struct SettingsReading {
  LogSettings settings;
  std::optional<std::string> report;
};

// Builds the settings from the raw environment values (nothing when a variable is unset).
// Colour is off only for a non-empty, valid UTF-8 NO_COLOR. An unset or non-UTF-8 filter
// value gives INFO; a value that does not parse gives a filter that lets nothing through.
SettingsReading read_settings(std::optional<std::string_view> filter_value,
                              std::optional<std::string_view> no_color_value);

}  // namespace quellvox::log
