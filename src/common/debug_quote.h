#pragma once

#include <string>
#include <string_view>

namespace quellvox {

// Which characters a quoted text writes as "\u{...}".
enum class EscapedCharacters {
  // The C0 and C1 controls only.
  controls,
  // As Rust's Debug format of a string: the controls, format and separator characters,
  // private use, non-characters and the common combining marks.
  rust_debug,
};

// The text in double quotes, escaped the way Rust's Debug format writes a string:
// "\0", "\t", "\r", "\n", "\"" and "\\" by name, the chosen characters as "\u{1b}",
// and each byte that is not part of well-formed UTF-8 as "\xFF".
std::string debug_quoted(std::string_view text, EscapedCharacters escaped);

}  // namespace quellvox
