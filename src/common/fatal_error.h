#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

namespace quellvox {

// A condition that the program's own compiled-in data rules out, found where no result
// can carry it. It is thrown, never returned; the boundary of the thread it happens on
// reports it with the place it was raised and ends the process.
class FatalError : public std::logic_error {
 public:
  explicit FatalError(const std::string& message,
                      std::source_location where = std::source_location::current())
      : std::logic_error(message), where_(where) {}

  const std::source_location& where() const noexcept { return where_; }

 private:
  std::source_location where_;
};

}  // namespace quellvox
