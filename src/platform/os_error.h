#pragma once

#include <string>
#include <system_error>

namespace quellvox::platform {

// The operating system's text for an error number, as "<message> (os error N)".
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

// The full diagnostic form for a failure report: "<message> (os error N, <ENAME>)".
std::string os_error_diagnostic(int error_number);

}  // namespace quellvox::platform
