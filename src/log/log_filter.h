#pragma once

#include "common/result.h"
#include "log/log.h"
#include "log/log_directive.h"

#include <string_view>
#include <vector>

namespace quellvox::log {

// The ordered directives that decide which events are logged.
class Filter {
 public:
  // A filter without directives: nothing passes.
  Filter() = default;

  // Inserts by specificity; a directive with the same target and field names replaces the old one.
  void add(Directive directive);

  // The first directive that applies, most specific first, decides. Every event of this
  // program carries exactly one field, its message.
  bool enabled(Level level, std::string_view target) const noexcept;

  // The most verbose threshold of all directives; Off when there are none.
  Level max_level() const noexcept { return max_level_; }

 private:
  std::vector<Directive> directives_;
  Level max_level_ = Level::Off;
};

// The filter of one directive without target at the given threshold.
Filter filter_at(Level threshold);

// Parses a comma-separated directive list; the first bad directive's error is returned.
Result<Filter> parse_filter(std::string_view value);

}  // namespace quellvox::log
