#pragma once

#include <string>
#include <string_view>

namespace quellvox::log {

// The text in double quotes with quotes, backslashes and control characters escaped
// ("\n", "\u{1b}", ...); bytes that are not valid UTF-8 are shown as "\xFF".
std::string quoted(std::string_view text);

}  // namespace quellvox::log
