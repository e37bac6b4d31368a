/*
 * Formats one event into a line in the caller's buffer: look_of picks a five-character level word
 * and its ANSI colour, and append_line lays out timestamp, level, target and sanitised message,
 * with or without colour codes.
 */
#include "log/log_line.h"

#include "log/log_sanitize.h"

namespace quellvox::log {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";

struct LevelLook {
  std::string_view word;  // five characters
  std::string_view colour;
};

LevelLook look_of(Level level) {
  switch (level) {
    case Level::Error: return {"ERROR", "\x1b[31m"};
    case Level::Warn: return {" WARN", "\x1b[33m"};
    case Level::Info: return {" INFO", "\x1b[32m"};
    case Level::Debug: return {"DEBUG", "\x1b[34m"};
    case Level::Trace:
    case Level::Off: break;  // Off is only a threshold, never an event's level
  }
  // Trace, and Off if it ever arrives, share the TRACE look.
  return {"TRACE", "\x1b[35m"};
}

}  // namespace

void append_line(std::string& out, const LineEvent& event, bool colour) {
  const LevelLook look = look_of(event.level);
  if (colour) {
    out += kDim;
    append_timestamp(out, event.time);
    out += kReset;
    out += ' ';
    out += look.colour;
    out += look.word;
    out += kReset;
    out += ' ';
    out += kDim;
    out += event.target;
    out += kReset;
    out += kDim;
    out += ':';
    out += kReset;
    out += ' ';
  } else {
    append_timestamp(out, event.time);
    out += ' ';
    out += look.word;
    out += ' ';
    out += event.target;
    out += ": ";
  }
  // Only the message is sanitised; the target is copied as given.
  append_sanitized(out, event.message);
  out += '\n';
}

}  // namespace quellvox::log
