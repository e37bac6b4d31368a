#include "log/log_filter.h"
#include "log/log_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

namespace quellvox::log {
namespace {

constexpr std::string_view kFramework = "tao::platform";
constexpr std::array<std::string_view, 4> kTargets{target::kApp, target::kTray, target::kServer, kFramework};

// For a filter value, the most verbose level that passes for each of kTargets.
struct FilterCase {
  std::optional<std::string_view> value;
  std::array<Level, 4> most_verbose;
};

std::string describe(std::optional<std::string_view> value) {
  return value ? std::string("\"").append(*value).append("\"") : "(unset)";
}

constexpr Level O = Level::Off, E = Level::Error, W = Level::Warn, I = Level::Info, D = Level::Debug,
                T = Level::Trace;

TEST(LogFilter, DecidesEachLevelAndTargetAsTheDirectivesSay) {
  const FilterCase cases[] = {
      // value                                             app tray server framework
      {std::nullopt, {I, I, I, I}},
      {"warn", {W, W, W, W}},
      {"", {E, E, E, E}},
      {"info,", {E, E, E, E}},  // the empty directive has the same key and replaces "info"
      {"quellvox_desktop=debug", {D, D, D, O}},
      {"info,quellvox_desktop::tray=off", {I, O, I, I}},
      {"quellvox_desktop::tray=off,info", {I, O, I, I}},
      {"quellvox_desktop::tr=warn", {O, W, O, O}},  // a prefix may end inside a path segment
      {"quellvox_desktop", {T, T, T, O}},
      {"warn,quellvox_desktop=trace,quellvox_desktop::server=error", {T, T, E, W}},
      {"quellvox_desktop=info,quellvox_desktop=error", {E, E, E, O}},
      {"=debug,warn", {D, D, D, D}},  // an empty target prefix still counts as a target
      {"0", {O, O, O, O}},
      {"+5", {T, T, T, T}},
      {"005", {T, T, T, T}},
      {"DeBuG", {D, D, D, D}},
      {"6", {O, O, O, O}},                         // no level, so a target prefix "6"
      {" info", {O, O, O, O}},                     // nothing is trimmed: a target prefix " info"
      {"quellvox_desktop[{message}]=trace,info", {T, T, T, I}},
      {"quellvox_desktop[{message}]}]=trace,info", {T, T, T, I}},
      {"quellvox_desktop[{message,port}]=trace,info", {I, I, I, I}},  // the comma splits the directive
      {"quellvox_desktop[{port}]=trace,info", {I, I, I, I}},  // no event carries a port field
      {"quellvox_desktop[{message}]=off,quellvox_desktop=trace", {O, O, O, O}},
      {"info=debug=trace", {O, O, O, O}},  // a bad directive silences the whole run
      {"quellvox_desktop=loud", {O, O, O, O}},
      {"info\xff", {I, I, I, I}},  // not UTF-8: the default applies
  };
  for (const FilterCase& c : cases) {
    const Filter filter = read_settings(c.value, std::nullopt).settings.filter;
    for (std::size_t t = 0; t < kTargets.size(); ++t) {
      for (Level level : {E, W, I, D, T}) {
        EXPECT_EQ(filter.enabled(level, kTargets[t]), level <= c.most_verbose[t])
            << "value " << describe(c.value) << ", target " << kTargets[t] << ", level "
            << static_cast<int>(level);
      }
    }
  }
}

TEST(LogFilter, MaximumLevelIsTheMostVerboseDirective) {
  EXPECT_EQ(parse_filter("quellvox_desktop::tray=trace,warn")->max_level(), Level::Trace);
  EXPECT_EQ(parse_filter("trace,")->max_level(), Level::Error);
  EXPECT_EQ(Filter{}.max_level(), Level::Off);
  EXPECT_FALSE(Filter{}.enabled(Level::Error, target::kApp));
}

TEST(LogFilter, ReportsTheFirstDirectiveThatDoesNotParse) {
  constexpr std::string_view kLevelError =
      "error parsing level filter: expected one of \"off\", \"error\", \"warn\", \"info\", \"debug\", "
      "\"trace\", or a number 0-5";
  const std::pair<std::string_view, std::string> cases[] = {
      {"info=debug=trace", "invalid filter directive: too many '=' in filter directive, expected 0 or 1"},
      {"a[{b}][{c}]=info", "invalid filter directive: too many '[{' in filter directive, expected 0 or 1"},
      {"a[{b=info", "invalid filter directive: expected fields list to end with '}]'"},
      {"a[{b}]=loud", std::string(kLevelError)},
      {"quellvox_desktop=loud", std::string(kLevelError)},
      {"quellvox_desktop=6", std::string(kLevelError)},
      {"quellvox_desktop= info", std::string(kLevelError)},
      {"info,a=b=c,x=loud", "invalid filter directive: too many '=' in filter directive, expected 0 or 1"},
  };
  for (const auto& [value, message] : cases) {
    const Result<Filter> parsed = parse_filter(value);
    ASSERT_FALSE(parsed.ok()) << value;
    EXPECT_EQ(parsed.message(), message) << value;
  }
}

}  // namespace
}  // namespace quellvox::log
