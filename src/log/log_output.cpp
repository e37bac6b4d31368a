#include "log/log_output.h"

#include "log/log.h"
#include "log/log_line.h"
#include "log/log_settings.h"
#include "log/log_writer.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quellvox::log {
namespace {

// Set once by install_log_output and kept for the rest of the process.
std::atomic<const LogSettings*> installed{nullptr};

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// Each thread formats into its own buffer, reused from line to line. While in use it is
// taken out of the slot, so an event raised during formatting would get a fresh one.
thread_local std::string line_buffer;

}  // namespace

Status install_log_output() {
  SettingsReading reading = read_settings(environment(kFilterVariable), environment("NO_COLOR"));
  if (reading.report) write_report(*reading.report);

  std::signal(SIGPIPE, SIG_IGN);
  auto settings = std::make_unique<LogSettings>(std::move(reading.settings));
  const LogSettings* expected = nullptr;
  if (!installed.compare_exchange_strong(expected, settings.get(), std::memory_order_acq_rel)) {
    return Error{"Unable to install global subscriber: the process-wide log output is already installed"};
  }
  settings.release();
  return {};
}

bool enabled(Level level, std::string_view target) noexcept {
  const LogSettings* settings = installed.load(std::memory_order_acquire);
  return settings != nullptr && settings->filter.enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message) {
  const LogSettings* settings = installed.load(std::memory_order_acquire);
  if (settings == nullptr || !settings->filter.enabled(level, target)) return;

  std::string buffer = std::exchange(line_buffer, std::string());
  append_line(buffer, LineEvent{now(), level, target, message}, settings->colour);
  write_line(buffer);
  buffer.clear();
  line_buffer = std::move(buffer);
}

}  // namespace quellvox::log
