#include "server/auto_start/autostart_entry.h"

#include <algorithm>

namespace quellvox::server {
namespace {

bool is_control(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

// The path as one quoted Exec argument: inside the quotes, '"', '`', '$' and '\' are
// preceded by a backslash, and '%' (a field code's start) is doubled.
std::string quoted_exec_argument(std::string_view program) {
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// A value of type string undoes its own escapes before the Exec line is split into
// arguments, so every backslash of the quoted argument is written as "\\".
std::string escaped_string_value(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::optional<std::string> autostart_entry_text(std::string_view program) {
  if (std::any_of(program.begin(), program.end(), is_control)) return std::nullopt;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quellvox Desktop\n"
         "Exec=" +
         escaped_string_value(quoted_exec_argument(program)) + "\n";
}

}  // namespace quellvox::server
