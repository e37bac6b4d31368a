/*
 * Installs a GLib structured-log writer that turns each GLib record into one call to log::emit.
 */
#include "main/framework_log.h"

#include <glib.h>

#include <string_view>

#include "log/log.h"

namespace quellvox::app {
namespace {

log::Level level_of(GLogLevelFlags flags) {
  // The most severe flag is tested first, so a mix of flags takes the highest severity; DEBUG and
  // anything unmatched fall to Debug.
  if ((flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0) return log::Level::Error;
  if ((flags & G_LOG_LEVEL_WARNING) != 0) return log::Level::Warn;
  if ((flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) != 0) return log::Level::Info;
  return log::Level::Debug;
}

std::string_view field_text(const GLogField& field) {
  const auto* text = static_cast<const char*>(field.value);
  // A negative length marks a NUL-terminated string.
  return field.length < 0 ? std::string_view(text) : std::string_view(text, static_cast<std::size_t>(field.length));
}

GLogWriterOutput write_to_log_output(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  // Records without a domain field get target "glib"; records without a message log empty text.
  std::string_view target = "glib";
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    if (key == "GLIB_DOMAIN" && fields[i].value != nullptr) target = field_text(fields[i]);
    if (key == "MESSAGE" && fields[i].value != nullptr) message = field_text(fields[i]);
  }
  log::emit(level_of(flags), target, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_framework_log() { g_log_set_writer_func(write_to_log_output, nullptr, nullptr); }

}  // namespace quellvox::app
