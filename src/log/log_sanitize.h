#pragma once

#include <string>
#include <string_view>

namespace quellvox::log {

// Appends the text with the characters that could steer a terminal written out as
// escapes: BEL, BACKSPACE, FORM FEED, ESCAPE and DELETE as "\x1b" and so on, the C1
// controls U+0080-U+009F as "\u{9b}". Tab, line feed and carriage return pass unchanged.
void append_sanitized(std::string& out, std::string_view text);

}  // namespace quellvox::log
