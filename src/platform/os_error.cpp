/*
 * Turns error numbers into text with GNU strerror_r and adds the number to it; the diagnostic form
 * also adds the symbolic name from strerrorname_np.
 */
#include "platform/os_error.h"

#include <fmt/format.h>

#include <cstring>

namespace quellvox::platform {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in buffer.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, error_number);
}

std::string os_error_diagnostic(int error_number) {
  char buffer[256];
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  const char* name = strerrorname_np(error_number);
  // A number without a name shows as "unknown".
  return fmt::format("{} (os error {}, {})", message, error_number, name != nullptr ? name : "unknown");
}

std::string os_error_text(const std::error_code& error) {
  // Only the system and generic categories hold errno values; a code of any other category gives
  // its own message.
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return os_error_text(error.value());
  }
  return error.message();
}

}  // namespace quellvox::platform
