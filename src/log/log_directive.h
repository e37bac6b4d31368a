#pragma once

#include "common/result.h"
#include "log/log.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellvox::log {

// One target=level rule of the log filter.
struct Directive {
  // Prefix the event's target must start with; none matches every target.
  std::optional<std::string> target;
  // Names of fields the event must carry for the rule to apply.
  std::vector<std::string> field_names;
  Level threshold = Level::Trace;
};

// Reads "", 0-5 (optionally with a leading "+") or a level word in any letter case.
std::optional<Level> parse_level(std::string_view text);

// Parses one comma-free piece of the filter value, e.g. "quellvox_desktop::tray=warn".
Result<Directive> parse_directive(std::string_view text);

}  // namespace quellvox::log
