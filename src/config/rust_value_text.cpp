/*
 * Formats a double the way the reading errors quote floats: std::to_chars in scientific form
 * supplies the shortest round-trip digits, and the position of the decimal point then picks plain
 * or exponent layout.
 */
#include "config/rust_value_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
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
  // For 19800 the text "1.98e+04" gives digits "198" and exponent 4 - 3 + 1 = 2.
  decimal.exponent = scientific_exponent - static_cast<int>(decimal.digits.size()) + 1;
  return decimal;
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
  // With 198 and exponent 2, kk is 5 and this writes "19800.0"; 0.001 has digits "1", k = -3 and
  // kk = -2, so the third branch writes "0.", two zeros and "1".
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

}  // namespace quellvox::config
