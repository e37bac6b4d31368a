/*
 * Reads JSON from a whole text through a byte index that only moves forward; callers peek, take a
 * leading '-' or opening quote themselves, and call the matching read. Numbers build a 64-bit
 * significand and a decimal exponent that float_from_parts scales with a table of correctly
 * rounded powers of ten, strings copy runs of plain bytes and decode escapes to UTF-8, and the
 * skip functions check the same grammar without building values under a shared nesting budget.
 * Each error finds its line and column by rescanning the text.
 */
#include "config/json_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/debug_quote.h"
#include "config/json_error_text.h"
#include "config/rust_value_text.h"

namespace quellvox::config {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr int kI32Max = std::numeric_limits<int>::max();

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Whether value * 10 + digit would pass limit.
template <typename T>
bool grows_past(T value, T digit, T limit) {
  // For a 32-bit limit of 2147483647, value 214748364 grows past with digit 8 but not with 7,
  // which lands exactly on the limit.
  return value >= limit / 10 && (value > limit / 10 || digit > limit % 10);
}

// Exact powers of ten 1e0 ... 1e308, each the nearest double.
const std::array<double, 309>& powers_of_ten() {
  // Each entry comes from strtod on "1eN", so it is the correctly rounded double; the table is
  // built once, on first use.
  static const std::array<double, 309> table = [] {
    std::array<double, 309> powers{};
    for (std::size_t i = 0; i < powers.size(); ++i) {
      powers[i] = std::strtod(fmt::format("1e{}", i).c_str(), nullptr);
    }
    return powers;
  }();
  return table;
}

// -1 marks a non-hex byte; read_hex_escape checks for it only after all four bytes.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point as one to four UTF-8 bytes; U+00E9 becomes 0xC3 0xA9.
void append_utf8(std::uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

JsonNumber unsigned_number(std::uint64_t value) {
  JsonNumber number;
  number.kind = JsonNumber::Kind::unsigned_integer;
  number.unsigned_value = value;
  return number;
}

JsonNumber signed_number(std::int64_t value) {
  JsonNumber number;
  number.kind = JsonNumber::Kind::signed_integer;
  number.signed_value = value;
  return number;
}

JsonNumber float_number(double value) {
  JsonNumber number;
  number.kind = JsonNumber::Kind::floating_point;
  number.float_value = value;
  return number;
}

}  // namespace

// Floats go through rust_float_text, so a whole float keeps its ".0" and reads differently from an
// integer of the same value.
std::string JsonNumber::describe() const {
  switch (kind) {
    case Kind::unsigned_integer: return fmt::format("integer `{}`", unsigned_value);
    case Kind::signed_integer: return fmt::format("integer `{}`", signed_value);
    case Kind::floating_point: break;
  }
  return fmt::format("floating point `{}`", rust_float_text(float_value));
}

// ---- positions and errors ----

Error JsonReader::error_at(std::size_t index, std::string_view message) const {
  std::size_t line_start = 0;
  std::size_t line = 1;
  for (std::size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return Error{fmt::format("{} at line {} column {}", message, line, index - line_start)};
}

Error JsonReader::error_here(std::string_view message) const { return error_at(index_, message); }

Error JsonReader::error_at_next(std::string_view message) const {
  return error_at(std::min(text_.size(), index_ + 1), message);
}

std::optional<unsigned char> JsonReader::peek() const {
  if (index_ >= text_.size()) return std::nullopt;
  return static_cast<unsigned char>(text_[index_]);
}

unsigned char JsonReader::peek_or_null() const { return peek().value_or(0); }

std::optional<unsigned char> JsonReader::peek_after_whitespace() {
  while (auto c = peek()) {
    if (*c != ' ' && *c != '\n' && *c != '\t' && *c != '\r') return c;
    advance();
  }
  return std::nullopt;
}

Status JsonReader::enter_nesting() {
  // The budget drops before the check, so from 128 the 128th open level fails and at most 127
  // nest; on failure the caller returns without leave_nesting.
  if (--remaining_depth_ == 0) return error_at_next(kRecursionLimitExceeded);
  return {};
}

Status JsonReader::expect_end() {
  if (peek_after_whitespace()) return error_at_next(kTrailingCharacters);
  return {};
}

Status JsonReader::read_literal_rest(std::string_view rest) {
  for (char expected : rest) {
    auto c = peek();
    if (!c) return error_here(kEofWhileParsingValue);
    advance();
    // The byte is taken before the comparison, so "nul!" reports expected ident just after the
    // '!'.
    if (*c != static_cast<unsigned char>(expected)) return error_here(kExpectedIdent);
  }
  return {};
}

// Reads a scalar whole before describing it, so a malformed one yields its syntax error instead;
// arrays and objects are named by their opening byte alone, which stays untaken, so that error
// points at the bracket.
Error JsonReader::invalid_type_of_next(std::string_view expected) {
  std::string found;
  switch (peek_or_null()) {
    case 'n':
      advance();
      if (Status read = read_literal_rest("ull"); !read) return read.error();
      found = "null";
      break;
    case 't':
      advance();
      if (Status read = read_literal_rest("rue"); !read) return read.error();
      found = "boolean `true`";
      break;
    case 'f':
      advance();
      if (Status read = read_literal_rest("alse"); !read) return read.error();
      found = "boolean `false`";
      break;
    case '-': {
      advance();
      auto number = read_number(false);
      if (!number) return number.error();
      found = number->describe();
      break;
    }
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      auto number = read_number(true);
      if (!number) return number.error();
      found = number->describe();
      break;
    }
    case '"': {
      advance();
      auto text = read_string();
      if (!text) return text.error();
      found = "string " + debug_quoted(*text, EscapedCharacters::rust_debug);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    // Any other byte, or the end of text that peek_or_null turns into 0, cannot start a value.
    default: return error_at_next(kExpectedSomeValue);
  }
  return invalid_type_here(found, expected);
}

Error JsonReader::invalid_type_here(std::string_view found, std::string_view expected) const {
  return error_here(fmt::format("invalid type: {}, expected {}", found, expected));
}

// ---- numbers ----

Result<JsonNumber> JsonReader::read_number(bool positive) {
  // Digits build a 64-bit significand; only the digit that would overflow it sends the read to
  // read_long_integer, which keeps the significand and counts further digits as powers of ten.
  auto first = peek();
  if (!first) return error_here(kEofWhileParsingValue);
  advance();
  if (*first == '0') {
    // Only one leading zero.
    if (is_digit(peek_or_null())) return error_at_next(kInvalidNumber);
    return finish_number(positive, 0);
  }
  // A sign with no digit after it, such as "-x", is reported just after the offending byte.
  if (!is_digit(*first)) return error_here(kInvalidNumber);

  std::uint64_t significand = *first - '0';
  while (is_digit(peek_or_null())) {
    std::uint64_t digit = peek_or_null() - '0';
    // Past 1844674407370955161 the digit 5 still fits exactly, while 6 or more takes the float
    // path.
    if (grows_past(significand, digit, kU64Max)) {
      // Too long for 64 bits: the rest only scales a float.
      auto value = read_long_integer(positive, significand);
      if (!value) return value.error();
      return float_number(*value);
    }
    advance();
    significand = significand * 10 + digit;
  }
  return finish_number(positive, significand);
}

Result<JsonNumber> JsonReader::finish_number(bool positive, std::uint64_t significand) {
  unsigned char next = peek_or_null();
  // A '.', 'e' or 'E' makes the number a float even when it is whole, so "2.0" and "2e0" are
  // floats.
  if (next == '.' || next == 'e' || next == 'E') {
    auto value = next == '.' ? read_fraction(positive, significand, 0) : read_exponent(positive, significand, 0);
    if (!value) return value.error();
    return float_number(*value);
  }
  if (positive) return unsigned_number(significand);
  // Two's complement negation; what does not come out negative (-0, below
  // the 64-bit minimum) becomes a float.
  auto negated = static_cast<std::int64_t>(0 - significand);
  if (negated >= 0) return float_number(-static_cast<double>(significand));
  return signed_number(negated);
}

// Digits beyond the significand are not added to it; each raises the exponent by one instead, so
// the value is the kept leading digits times 10 to their count.
Result<double> JsonReader::read_long_integer(bool positive, std::uint64_t significand) {
  int exponent = 0;
  for (;;) {
    unsigned char next = peek_or_null();
    if (is_digit(next)) {
      advance();
      ++exponent;
    } else if (next == '.') {
      return read_fraction(positive, significand, exponent);
    } else if (next == 'e' || next == 'E') {
      return read_exponent(positive, significand, exponent);
    } else {
      return float_from_parts(positive, significand, exponent);
    }
  }
}

// Fraction digits join the same significand and each lowers the exponent by one: "1.25" ends with
// 125 and exponent -2.
Result<double> JsonReader::read_fraction(bool positive, std::uint64_t significand, int exponent) {
  advance();  // '.'
  int fraction_digits = 0;
  while (is_digit(peek_or_null())) {
    std::uint64_t digit = peek_or_null() - '0';
    if (grows_past(significand, digit, kU64Max)) {
      // Further digits cannot change the double any more: skip them.
      while (is_digit(peek_or_null())) advance();
      return finish_fraction(positive, significand, exponent - fraction_digits);
    }
    advance();
    significand = significand * 10 + digit;
    ++fraction_digits;
  }
  if (fraction_digits == 0) {
    // At least one digit must follow the decimal point.
    return error_at_next(peek() ? kInvalidNumber : kEofWhileParsingValue);
  }
  return finish_fraction(positive, significand, exponent - fraction_digits);
}

Result<double> JsonReader::finish_fraction(bool positive, std::uint64_t significand, int exponent) {
  unsigned char next = peek_or_null();
  if (next == 'e' || next == 'E') return read_exponent(positive, significand, exponent);
  return float_from_parts(positive, significand, exponent);
}

Result<double> JsonReader::read_exponent(bool positive, std::uint64_t significand, int exponent) {
  advance();  // 'e' or 'E'
  bool positive_exponent = true;
  if (peek_or_null() == '+') {
    advance();
  } else if (peek_or_null() == '-') {
    advance();
    positive_exponent = false;
  }
  auto first = peek();
  if (!first) return error_here(kEofWhileParsingValue);
  advance();
  if (!is_digit(*first)) return error_here(kInvalidNumber);

  int written = *first - '0';
  while (is_digit(peek_or_null())) {
    int digit = peek_or_null() - '0';
    advance();
    if (grows_past(written, digit, kI32Max)) {
      // An exponent beyond 32 bits: infinity is refused, zero is zero.
      if (significand != 0 && positive_exponent) return error_here(kNumberOutOfRange);
      while (is_digit(peek_or_null())) advance();
      return positive ? 0.0 : -0.0;
    }
    written = written * 10 + digit;
  }
  // Summed in long long so the fraction's negative exponent and the written one cannot overflow
  // int, then clamped into int's range.
  long long total = positive_exponent ? static_cast<long long>(exponent) + written
                                      : static_cast<long long>(exponent) - written;
  total = std::clamp<long long>(total, std::numeric_limits<int>::min(), kI32Max);
  return float_from_parts(positive, significand, static_cast<int>(total));
}

// Scales by a single table multiply or divide when the exponent is within 308 either way: "1.25"
// gives 125 / 1e2. Beyond that a negative exponent divides by 1e308 until it fits or the value
// reaches zero, and a positive one is out of range unless the value is zero.
Result<double> JsonReader::float_from_parts(bool positive, std::uint64_t significand, int exponent) {
  const auto& powers = powers_of_ten();
  double value = static_cast<double>(significand);
  for (;;) {
    // Taken through signed 64 bits and negated in unsigned arithmetic so an exponent of INT_MIN
    // yields its magnitude without overflow.
    std::uint64_t magnitude = exponent < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(exponent))
                                           : static_cast<std::uint64_t>(exponent);
    if (magnitude < powers.size()) {
      if (exponent >= 0) {
        value *= powers[magnitude];
        if (std::isinf(value)) return error_here(kNumberOutOfRange);
      } else {
        value /= powers[magnitude];
      }
      break;
    }
    if (value == 0.0) break;
    if (exponent >= 0) return error_here(kNumberOutOfRange);
    value /= 1e308;
    exponent += 308;
  }
  return positive ? value : -value;
}

// ---- strings ----

Result<std::string> JsonReader::read_string() {
  // Copies runs of ordinary bytes in one append and stops at a quote, backslash or byte below
  // 0x20; bytes of 0x80 and above are copied as they are.
  std::string out;
  for (;;) {
    std::size_t start = index_;
    while (index_ < text_.size()) {
      auto c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    out.append(text_.substr(start, index_ - start));
    if (index_ == text_.size()) return error_here(kEofWhileParsingString);
    char c = text_[index_++];
    if (c == '"') return out;
    // The scan stopped on this byte, so it is below 0x20; it is already taken, so the error points
    // after it.
    if (c != '\\') return error_here(kControlCharacter);
    if (Status escape = read_escape(out); !escape) return escape.error();
  }
}

Status JsonReader::read_escape(std::string& out) {
  auto c = peek();
  if (!c) return error_here(kEofWhileParsingString);
  advance();
  switch (*c) {
    case '"': out += '"'; break;
    case '\\': out += '\\'; break;
    case '/': out += '/'; break;
    case 'b': out += '\b'; break;
    case 'f': out += '\f'; break;
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case 't': out += '\t'; break;
    case 'u': return read_unicode_escape(out);
    default: return error_here(kInvalidEscape);
  }
  return {};
}

Result<std::uint16_t> JsonReader::read_hex_escape() {
  // With fewer than four bytes left the index jumps to the end, so the early-end error points
  // there.
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    return error_here(kEofWhileParsingString);
  }
  int value = 0;
  bool valid = true;
  // All four bytes are read before the check, so a bad digit is always reported after the fourth.
  for (int i = 0; i < 4; ++i) {
    int digit = hex_value(static_cast<unsigned char>(text_[index_ + static_cast<std::size_t>(i)]));
    valid = valid && digit >= 0;
    value = value * 16 + digit;
  }
  index_ += 4;
  if (!valid) return error_here(kInvalidEscape);
  return static_cast<std::uint16_t>(value);
}

Status JsonReader::read_unicode_escape(std::string& out) {
  auto first = read_hex_escape();
  if (!first) return first.error();
  std::uint32_t lead = *first;
  // A trailing surrogate cannot start a pair.
  if (lead >= 0xDC00 && lead <= 0xDFFF) return error_here(kLoneLeadingSurrogate);
  if (lead < 0xD800 || lead > 0xDBFF) {
    append_utf8(lead, out);
    return {};
  }
  // A leading surrogate must be followed by an escaped trailing one.
  for (char expected : {'\\', 'u'}) {
    auto c = peek();
    if (!c) return error_here(kEofWhileParsingString);
    advance();
    if (*c != static_cast<unsigned char>(expected)) return error_here(kUnexpectedEndOfHexEscape);
  }
  auto second = read_hex_escape();
  if (!second) return second.error();
  std::uint32_t trail = *second;
  if (trail < 0xDC00 || trail > 0xDFFF) return error_here(kLoneLeadingSurrogate);
  append_utf8((((lead - 0xD800) << 10) | (trail - 0xDC00)) + 0x10000, out);
  return {};
}

// ---- skipping a value ----

Status JsonReader::skip_value() {
  // Checks one value against the same grammar without building it; the opening byte is taken here,
  // except for a digit, which skip_number takes.
  auto c = peek_after_whitespace();
  if (!c) return error_at_next(kEofWhileParsingValue);
  switch (*c) {
    case 'n': advance(); return read_literal_rest("ull");
    case 't': advance(); return read_literal_rest("rue");
    case 'f': advance(); return read_literal_rest("alse");
    case '-': advance(); return skip_number();
    case '"': advance(); return skip_string();
    case '[':
    case '{': {
      // The budget is checked before the bracket is taken, and restored after the contents
      // whatever their outcome.
      if (Status nested = enter_nesting(); !nested) return nested;
      advance();
      Status skipped = *c == '[' ? skip_array() : skip_object();
      leave_nesting();
      return skipped;
    }
    default:
      if (is_digit(*c)) return skip_number();
      return error_at_next(kExpectedSomeValue);
  }
}

// Keeps no value, so any number of digits and any exponent size pass, unlike read_number.
Status JsonReader::skip_number() {
  unsigned char first = peek_or_null();
  // A 0 from peek_or_null is the end of text or a NUL byte; neither is taken, and either fails as
  // an invalid number.
  if (first != 0) advance();
  if (first == '0') {
    if (is_digit(peek_or_null())) return error_at_next(kInvalidNumber);
  } else if (is_digit(first)) {
    while (is_digit(peek_or_null())) advance();
  } else {
    return error_here(kInvalidNumber);
  }
  unsigned char next = peek_or_null();
  if (next == '.') return skip_fraction();
  if (next == 'e' || next == 'E') return skip_exponent();
  return {};
}

Status JsonReader::skip_fraction() {
  advance();  // '.'
  if (!is_digit(peek_or_null())) return error_at_next(kInvalidNumber);
  while (is_digit(peek_or_null())) advance();
  unsigned char next = peek_or_null();
  if (next == 'e' || next == 'E') return skip_exponent();
  return {};
}

Status JsonReader::skip_exponent() {
  advance();  // 'e' or 'E'
  if (peek_or_null() == '+' || peek_or_null() == '-') advance();
  unsigned char first = peek_or_null();
  if (first != 0) advance();
  if (!is_digit(first)) return error_here(kInvalidNumber);
  while (is_digit(peek_or_null())) advance();
  return {};
}

Status JsonReader::skip_string() {
  for (;;) {
    while (index_ < text_.size()) {
      auto c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == text_.size()) return error_here(kEofWhileParsingString);
    char c = text_[index_];
    // The index still rests on the control byte, so this error points at it rather than after it.
    if (c != '"' && c != '\\') return error_here(kControlCharacter);
    ++index_;
    if (c == '"') return {};
    if (Status escape = skip_escape(); !escape) return escape;
  }
}

Status JsonReader::skip_escape() {
  auto c = peek();
  if (!c) return error_here(kEofWhileParsingString);
  advance();
  switch (*c) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return {};
    case 'u': {
      // A skipped string may hold any escaped code unit, paired or not.
      auto unit = read_hex_escape();
      if (!unit) return unit.error();
      return {};
    }
    default:
      return error_here(kInvalidEscape);
  }
}

// "[1,]" fails in skip_value with expected value, since ']' cannot start an element.
Status JsonReader::skip_array() {
  auto c = peek_after_whitespace();
  if (!c) return error_at_next(kEofWhileParsingList);
  if (*c == ']') {
    advance();
    return {};
  }
  for (;;) {
    if (Status element = skip_value(); !element) return element;
    c = peek_after_whitespace();
    if (!c) return error_at_next(kEofWhileParsingList);
    if (*c == ']') {
      advance();
      return {};
    }
    if (*c != ',') return error_at_next(kExpectedListCommaOrEnd);
    advance();
  }
}

// A ',' before '}', as in {"a":1,}, fails with key must be a string.
Status JsonReader::skip_object() {
  auto c = peek_after_whitespace();
  if (!c) return error_at_next(kEofWhileParsingObject);
  if (*c == '}') {
    advance();
    return {};
  }
  for (;;) {
    c = peek_after_whitespace();
    if (!c) return error_at_next(kEofWhileParsingObject);
    if (*c != '"') return error_at_next(kKeyMustBeAString);
    advance();
    if (Status key = skip_string(); !key) return key;
    c = peek_after_whitespace();
    if (!c) return error_at_next(kEofWhileParsingObject);
    if (*c != ':') return error_at_next(kExpectedColon);
    advance();
    if (Status member = skip_value(); !member) return member;
    c = peek_after_whitespace();
    if (!c) return error_at_next(kEofWhileParsingObject);
    if (*c == '}') {
      advance();
      return {};
    }
    if (*c != ',') return error_at_next(kExpectedObjectCommaOrEnd);
    advance();
  }
}

}  // namespace quellvox::config
