#pragma once

#include "log/log.h"
#include "log/log_timestamp.h"

#include <string>
#include <string_view>

namespace quellvox::log {

// One event as it is written: when, how severe, where from and its message.
struct LineEvent {
  Timestamp time;
  Level level;
  std::string_view target;
  std::string_view message;
};

// Appends "<timestamp> <LEVEL> <target>: <message>\n", the level right-aligned in five
// characters and the message sanitised; with colour, each piece wrapped in ANSI codes.
void append_line(std::string& out, const LineEvent& event, bool colour);

}  // namespace quellvox::log
