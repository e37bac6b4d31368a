#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quellvox::config {

// A number as the reader met it: integers that fit stay integers; a fraction,
// an exponent, "-0" or an integer too large for 64 bits makes it a float.
struct JsonNumber {
  enum class Kind { unsigned_integer, signed_integer, floating_point };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0.0;

  // "integer `5`", "integer `-1`" or "floating point `19800.0`".
  std::string describe() const;
};

// A strict JSON (RFC 8259) reader over a whole text that reports every error
// with its line and column. Positions count bytes: the line is one more than
// the line feeds before the index, the column the bytes since the last line feed.
// An error noticed while looking at the next byte points one past it; an error
// about something already read points just after it.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // Skips JSON whitespace and returns the next byte without taking it.
  std::optional<unsigned char> peek_after_whitespace();
  // Takes the byte that the last peek returned.
  void advance() { ++index_; }

  // Reads the digits, fraction and exponent of a number whose sign is already taken.
  Result<JsonNumber> read_number(bool positive);
  // Reads a string whose opening quote is already taken, resolving escapes.
  Result<std::string> read_string();
  // Reads the rest of a literal ("ull" after the 'n' of null).
  Status read_literal_rest(std::string_view rest);
  // Reads one whole value of any kind and discards it.
  Status skip_value();

  // Counts one more level of array or object nesting; fails when it is too deep.
  Status enter_nesting();
  void leave_nesting() { ++remaining_depth_; }

  // Fails when anything but whitespace follows the value.
  Status expect_end();

  // "<message> at line N column M" at the current index, or just past the next byte.
  Error error_here(std::string_view message) const;
  Error error_at_next(std::string_view message) const;

  // The "invalid type: <found>, expected <expected>" error for the value that
  // starts at the next byte, or the syntax error met while reading that value.
  Error invalid_type_of_next(std::string_view expected);
  // The same error at the current index, for a value already read and described.
  Error invalid_type_here(std::string_view found, std::string_view expected) const;

 private:
  std::optional<unsigned char> peek() const;
  unsigned char peek_or_null() const;
  Error error_at(std::size_t index, std::string_view message) const;

  Result<JsonNumber> finish_number(bool positive, std::uint64_t significand);
  Result<double> read_long_integer(bool positive, std::uint64_t significand);
  Result<double> read_fraction(bool positive, std::uint64_t significand, int exponent);
  Result<double> finish_fraction(bool positive, std::uint64_t significand, int exponent);
  Result<double> read_exponent(bool positive, std::uint64_t significand, int exponent);
  Result<double> float_from_parts(bool positive, std::uint64_t significand, int exponent);

  Status read_escape(std::string& out);
  Status read_unicode_escape(std::string& out);
  Result<std::uint16_t> read_hex_escape();

  Status skip_string();
  Status skip_escape();
  Status skip_number();
  Status skip_fraction();
  Status skip_exponent();
  Status skip_array();
  Status skip_object();

  std::string_view text_;
  std::size_t index_ = 0;
  int remaining_depth_ = 128;
};

}  // namespace quellvox::config
