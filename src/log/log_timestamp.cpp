/*
 * Reads the clock at microsecond precision and writes it as an ISO 8601 UTC text.
 */
#include "log/log_timestamp.h"

#include <fmt/format.h>

#include <iterator>

namespace quellvox::log {

Timestamp now() { return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()); }

void append_timestamp(std::string& out, Timestamp time) {
  using namespace std::chrono;
  // floor rounds toward the past, so before 1970 the time of day still lies within 0-24 h.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};

  auto sink = std::back_inserter(out);
  const int year_number = static_cast<int>(date.year());
  if (year_number > 9999) {
    fmt::format_to(sink, "+{}", year_number);
  } else if (year_number < 0) {
    // The width counts the sign, so year -42 prints as "-0042".
    fmt::format_to(sink, "{:05}", year_number);
  } else {
    fmt::format_to(sink, "{:04}", year_number);
  }
  fmt::format_to(sink, "-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<unsigned>(date.month()),
                 static_cast<unsigned>(date.day()), clock.hours().count(), clock.minutes().count(),
                 clock.seconds().count(), clock.subseconds().count());
}

}  // namespace quellvox::log
