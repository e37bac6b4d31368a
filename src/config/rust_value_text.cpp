#include "config/rust_value_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace quellvox::config {
namespace {

struct Decimal {
  std::string digits;  // no leading or trailing zeros
  int exponent = 0;    // value = digits * 10^exponent
};

Decimal shortest_decimal(double magnitude) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));  // "d.ddde+XX"
  std::size_t e = text.find('e');
  Decimal decimal;
  for (char c : text.substr(0, e)) {
    if (c != '.') decimal.digits += c;
  }
  int scientific_exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  while (decimal.digits.size() > 1 && decimal.digits.back() == '0') decimal.digits.pop_back();
  decimal.exponent = scientific_exponent - static_cast<int>(decimal.digits.size()) + 1;
  return decimal;
}

// Characters Rust's Debug format writes as \u{...}: controls, format and
// separator characters, private use, non-characters and the common combining marks.
bool escaped_in_debug(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0xAD || c == 0x61C || c == 0x180E || c == 0xFEFF) return true;
  if (c >= 0x300 && c <= 0x36F) return true;
  if (c >= 0x200B && c <= 0x200F) return true;
  if (c >= 0x2028 && c <= 0x202E) return true;
  if (c >= 0x2060 && c <= 0x206F) return true;
  if (c >= 0x20D0 && c <= 0x20FF) return true;
  if (c >= 0xFE00 && c <= 0xFE0F) return true;
  if (c >= 0xFE20 && c <= 0xFE2F) return true;
  if (c >= 0xFFF0 && c <= 0xFFFB) return true;
  if ((c & 0xFFFE) == 0xFFFE) return true;
  if (c >= 0xE000 && c <= 0xF8FF) return true;
  if (c >= 0xE0000 && c <= 0xE0FFF) return true;
  return c >= 0xF0000;
}

// Decodes one UTF-8 sequence at text[index]; a malformed byte decodes as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& index) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(index);
  int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || index + static_cast<std::size_t>(length) > text.size()) {
    ++index;
    return 0xFFFD;
  }
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    unsigned char next = byte(index + static_cast<std::size_t>(i));
    if ((next & 0xC0) != 0x80) {
      ++index;
      return 0xFFFD;
    }
    c = (c << 6) | (next & 0x3F);
  }
  index += static_cast<std::size_t>(length);
  return c;
}

}  // namespace

std::string rust_float_text(double value) {
  std::string text = std::signbit(value) ? "-" : "";
  double magnitude = std::fabs(value);
  if (magnitude == 0.0) return text + "0.0";

  Decimal decimal = shortest_decimal(magnitude);
  const int length = static_cast<int>(decimal.digits.size());
  const int k = decimal.exponent;
  const int kk = length + k;  // 10^(kk-1) <= value < 10^kk
  if (k >= 0 && kk <= 16) {
    text += decimal.digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    text += decimal.digits.substr(0, static_cast<std::size_t>(kk)) + "." + decimal.digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-kk), '0') + decimal.digits;
  } else if (length == 1) {
    text += fmt::format("{}e{}", decimal.digits, kk - 1);
  } else {
    text += fmt::format("{}.{}e{}", decimal.digits.substr(0, 1), decimal.digits.substr(1), kk - 1);
  }
  return text;
}

std::string rust_debug_string(std::string_view text) {
  std::string quoted = "\"";
  std::size_t index = 0;
  while (index < text.size()) {
    std::size_t start = index;
    char32_t c = next_code_point(text, index);
    switch (c) {
      case U'\0': quoted += "\\0"; continue;
      case U'\t': quoted += "\\t"; continue;
      case U'\r': quoted += "\\r"; continue;
      case U'\n': quoted += "\\n"; continue;
      case U'\\': quoted += "\\\\"; continue;
      case U'"': quoted += "\\\""; continue;
      default: break;
    }
    if (escaped_in_debug(c)) {
      quoted += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      quoted += text.substr(start, index - start);
    }
  }
  return quoted + "\"";
}

}  // namespace quellvox::config
