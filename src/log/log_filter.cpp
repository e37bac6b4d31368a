/*
 * Keeps the directives sorted most specific first, so enabled() can stop at the first one that
 * applies. It also caches the most verbose threshold, so most events are refused without a scan.
 * parse_filter splits the value on commas and passes each piece through add().
 */
#include "log/log_filter.h"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <string>
#include <utility>

namespace quellvox::log {
namespace {

constexpr std::string_view kMessageField = "message";

// Orders most specific first: with a target before without, longer target first,
// more field names first, then by target text and field names.
std::weak_ordering specificity(const Directive& a, const Directive& b) {
  // Any target sorts before none, so a directive without a target is only reached when no targeted
  // one applies.
  if (a.target.has_value() != b.target.has_value()) {
    return a.target.has_value() ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  if (a.target && a.target->size() != b.target->size()) {
    // The reversed operands put the longer prefix first: with "quellvox=warn" and
    // "quellvox::tray=debug", target "quellvox::tray::menu" meets the tray rule first and gets
    // debug.
    return b.target->size() <=> a.target->size();
  }
  if (a.field_names.size() != b.field_names.size()) {
    return b.field_names.size() <=> a.field_names.size();
  }
  if (auto by_target = a.target <=> b.target; by_target != 0) return by_target;
  return a.field_names <=> b.field_names;
}

bool applies(const Directive& directive, std::string_view target) noexcept {
  if (directive.target && !target.starts_with(*directive.target)) return false;
  // Events carry only their message field, so a directive that names any other field never
  // applies.
  return std::all_of(directive.field_names.begin(), directive.field_names.end(),
                     [](const std::string& name) { return name == kMessageField; });
}

Level most_verbose(const std::vector<Directive>& directives) {
  Level level = Level::Off;
  for (const Directive& directive : directives) level = std::max(level, directive.threshold);
  return level;
}

}  // namespace

void Filter::add(Directive directive) {
  auto at = std::lower_bound(directives_.begin(), directives_.end(), directive,
                             [](const Directive& a, const Directive& b) { return specificity(a, b) < 0; });
  // Specificity is equal only for the same target and field names, and then the newer threshold
  // wins.
  if (at != directives_.end() && specificity(*at, directive) == 0) {
    *at = std::move(directive);
  } else {
    directives_.insert(at, std::move(directive));
  }
  max_level_ = most_verbose(directives_);
}

bool Filter::enabled(Level level, std::string_view target) const noexcept {
  // Levels grow with verbosity from Off, so a level above every threshold is refused without a
  // scan.
  if (level == Level::Off || level > max_level_) return false;
  for (const Directive& directive : directives_) {
    if (applies(directive, target)) return level <= directive.threshold;
  }
  return false;
}

Filter filter_at(Level threshold) {
  Filter filter;
  filter.add(Directive{std::nullopt, {}, threshold});
  return filter;
}

Result<Filter> parse_filter(std::string_view value) {
  Filter filter;
  while (true) {
    const std::size_t comma = value.find(',');
    Result<Directive> directive = parse_directive(value.substr(0, comma));
    // A bad piece drops the directives already added along with the rest.
    if (!directive) return std::move(directive).error();
    filter.add(std::move(directive).value());
    if (comma == std::string_view::npos) return filter;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace quellvox::log
