#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace quellvox::log {

// Severity of a log event; Off is only a threshold, never an event's level.
enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

namespace target {
inline constexpr std::string_view kApp = "quellvox_desktop";
inline constexpr std::string_view kServer = "quellvox_desktop::server";
inline constexpr std::string_view kModels = "quellvox_desktop::models";
inline constexpr std::string_view kStt = "quellvox_desktop::stt";
inline constexpr std::string_view kTray = "quellvox_desktop::tray";
}  // namespace target

// Whether an event of this level and target passes the installed filter.
// False for everything until the log output is installed.
bool enabled(Level level, std::string_view target) noexcept;

// Writes one already-formatted message as a log line, if the filter lets it through.
void emit(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void write(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level, target)) return;
  emit(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace quellvox::log
