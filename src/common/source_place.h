#pragma once

#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace quellvox {

#if defined(__cpp_lib_source_location)
using SourcePlace = std::source_location;
#else
// Where std::source_location is missing (clang 14 with libstdc++ 12 lacks the builtin it
// needs), the same place from the compiler's own builtins, with the same members.
class SourcePlace {
 public:
  static constexpr SourcePlace current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                       unsigned column = __builtin_COLUMN()) noexcept {
    SourcePlace place;
    place.file_ = file;
    place.line_ = line;
    place.column_ = column;
    return place;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
  unsigned column_ = 0;
};
#endif

}  // namespace quellvox
