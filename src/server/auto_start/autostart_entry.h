#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellvox::server {

// The XDG autostart entry that starts `program` (a full executable path, UTF-8) when the
// user logs in: a Desktop Entry of type Application whose Exec line runs the program
// without arguments. Nothing when the path holds a control character, which no
// Desktop Entry value can carry.
std::optional<std::string> autostart_entry_text(std::string_view program);

}  // namespace quellvox::server
