#pragma once

#include <stdexcept>
#include <string>

#include "common/source_place.h"

namespace quellvox {

// A condition that the program's own compiled-in data rules out, found where no result
// can carry it. It is thrown, never returned; the boundary of the thread it happens on
// reports it with the place it was raised and ends the process.
class FatalError : public std::logic_error {
 public:
  explicit FatalError(const std::string& message,
                      SourcePlace where = SourcePlace::current())
      : std::logic_error(message), where_(where) {}

  const SourcePlace& where() const noexcept { return where_; }

 private:
  SourcePlace where_;
};

}  // namespace quellvox
