/*
 * Parses config.json into an AppConfig by a hand-written pass over a JsonReader, taking either an
 * object keyed by field name or an array of the fields in order. read_app_config picks the form,
 * runs its visitor inside one nesting level, then takes the closing bracket. Fields are read
 * through kFields, whose order is both the array order and the order of missing-field checks.
 * Syntax errors carry their position at once; record faults get theirs after the close.
 */
#include <fmt/format.h>

#include <limits>
#include <optional>
#include <variant>

#include "config/app_config_json.h"
#include "config/json_error_text.h"
#include "config/json_reader.h"

namespace quellvox::config {
namespace {

// A fault of the record itself (missing, repeated or too few fields). It gets
// its position only once the enclosing object or array has been closed.
struct RecordFault {
  std::string message;
};

using Visit = std::variant<AppConfig, Error, RecordFault>;

// A whole-number field: a JSON integer within [min, max]; fractions and
// exponents are refused even when the value is whole.
template <typename T>
Result<T> read_integer(JsonReader& reader, std::string_view expected) {
  // A leading '-' is consumed here and read_number is told the sign; any other non-digit, such as
  // a string, is reported as the wrong type before a byte is taken.
  auto next = reader.peek_after_whitespace();
  if (!next) return reader.error_at_next(kEofWhileParsingValue);
  bool positive = *next != '-';
  if (!positive) {
    reader.advance();
  } else if (*next < '0' || *next > '9') {
    return reader.invalid_type_of_next(expected);
  }
  auto number = reader.read_number(positive);
  if (!number) return number.error();

  switch (number->kind) {
    case JsonNumber::Kind::unsigned_integer:
      // An unsigned value must not exceed the type's maximum: 70000 for u16 parses but falls
      // through to the invalid value message.
      if (number->unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return static_cast<T>(number->unsigned_value);
      }
      break;
    case JsonNumber::Kind::signed_integer:
      // A signed value is checked only against the type's minimum, so -5 for u16, whose minimum is
      // 0, is an invalid value.
      if (number->signed_value >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        return static_cast<T>(number->signed_value);
      }
      break;
    case JsonNumber::Kind::floating_point:
      return reader.invalid_type_here(number->describe(), expected);
  }
  return reader.error_here(fmt::format("invalid value: {}, expected {}", number->describe(), expected));
}

Result<std::string> read_text(JsonReader& reader) {
  auto next = reader.peek_after_whitespace();
  if (!next) return reader.error_at_next(kEofWhileParsingValue);
  if (*next != '"') return reader.invalid_type_of_next("a string");
  reader.advance();
  return reader.read_string();
}

Result<bool> read_boolean(JsonReader& reader) {
  auto next = reader.peek_after_whitespace();
  if (!next) return reader.error_at_next(kEofWhileParsingValue);
  if (*next != 't' && *next != 'f') return reader.invalid_type_of_next("a boolean");
  // Only the first letter is checked here; the rest must spell rue or alse, so tx fails in
  // read_literal_rest.
  reader.advance();
  bool value = *next == 't';
  if (Status rest = reader.read_literal_rest(value ? "rue" : "alse"); !rest) return rest.error();
  return value;
}

// One field's reader; stores into the field on success.
struct FieldSlot {
  std::string_view name;
  Status (*read)(JsonReader&, AppConfig&);
};

// Member points to the AppConfig field; on failure the field keeps its earlier value and the error
// is passed on.
template <auto Member, typename Value>
Status store(Result<Value> value, AppConfig& config) {
  if (!value) return value.error();
  config.*Member = std::move(*value);
  return {};
}

// Captureless lambdas convert to FieldSlot's plain function pointers, which keeps the table
// constexpr. The array form reads the entries by position.
constexpr FieldSlot kFields[] = {
    {"port", [](JsonReader& r, AppConfig& c) { return store<&AppConfig::port>(read_integer<std::uint16_t>(r, "u16"), c); }},
    {"active_model", [](JsonReader& r, AppConfig& c) { return store<&AppConfig::active_model>(read_text(r), c); }},
    {"hotkey", [](JsonReader& r, AppConfig& c) { return store<&AppConfig::hotkey>(read_text(r), c); }},
    {"language", [](JsonReader& r, AppConfig& c) { return store<&AppConfig::language>(read_text(r), c); }},
    {"auto_start", [](JsonReader& r, AppConfig& c) { return store<&AppConfig::auto_start>(read_boolean(r), c); }},
    {"gpu_device", [](JsonReader& r, AppConfig& c) { return store<&AppConfig::gpu_device>(read_integer<std::int32_t>(r, "i32"), c); }},
};
constexpr std::size_t kFieldCount = std::size(kFields);
// gpu_device may be left out; the five fields before it may not.
constexpr std::size_t kRequiredFieldCount = kFieldCount - 1;

Status read_colon(JsonReader& reader) {
  auto next = reader.peek_after_whitespace();
  if (!next) return reader.error_at_next(kEofWhileParsingObject);
  if (*next != ':') return reader.error_at_next(kExpectedColon);
  reader.advance();
  return {};
}

// The members of the object form, after its '{'. Stops before the closing '}'.
Visit read_object_form(JsonReader& reader) {
  AppConfig config;
  // One mark per kFields entry, to refuse a repeated key and to find missing ones after the loop.
  bool seen[kFieldCount] = {};
  for (bool first = true;; first = false) {
    auto next = reader.peek_after_whitespace();
    if (!next) return reader.error_at_next(kEofWhileParsingObject);
    if (*next == '}') break;
    // Every member but the first needs a comma before it; {,} fails as a key that is not a string,
    // {"port":1,} as a trailing comma.
    if (!first) {
      if (*next != ',') return reader.error_at_next(kExpectedObjectCommaOrEnd);
      reader.advance();
      next = reader.peek_after_whitespace();
      if (!next) return reader.error_at_next(kEofWhileParsingValue);
    }
    if (*next == '}') return reader.error_at_next(kTrailingComma);
    if (*next != '"') return reader.error_at_next(kKeyMustBeAString);
    reader.advance();
    auto key = reader.read_string();
    if (!key) return key.error();

    const FieldSlot* slot = nullptr;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (kFields[i].name != *key) continue;
      // A duplicate is raised right after its key; close_object then sees ':' and does not move,
      // so the fault points just past the repeated key.
      if (seen[i]) return RecordFault{fmt::format("duplicate field `{}`", kFields[i].name)};
      seen[i] = true;
      slot = &kFields[i];
    }
    if (Status colon = read_colon(reader); !colon) return colon.error();
    // Keys outside the table are skipped along with their values, so unknown fields are allowed.
    Status value = slot ? slot->read(reader, config) : reader.skip_value();
    if (!value) return value.error();
  }
  // Only the first five fields are required, and the first one missing in table order is named: an
  // object with just port reports active_model.
  for (std::size_t i = 0; i < kRequiredFieldCount; ++i) {
    if (!seen[i]) return RecordFault{fmt::format("missing field `{}`", kFields[i].name)};
  }
  return config;
}

// Takes the closing '}' when it is next, as the reader does after the members,
// so that a record fault points just past it.
void close_object(JsonReader& reader) {
  if (reader.peek_after_whitespace() == '}') reader.advance();
}

// The elements of the array form, after its '['. Stops after the sixth element
// or before the closing ']'.
Visit read_array_form(JsonReader& reader) {
  AppConfig config;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    auto next = reader.peek_after_whitespace();
    if (!next) return reader.error_at_next(kEofWhileParsingList);
    if (*next == ']') {
      // A ']' before the fifth element is a length fault naming how many arrived, so [19800,
      // "small"] gives invalid length 2; a ']' after five leaves gpu_device at its default.
      if (i < kRequiredFieldCount) {
        return RecordFault{fmt::format("invalid length {}, expected struct AppConfig with 6 elements", i)};
      }
      break;
    }
    // From the second element on, a comma must come first, and a ']' right after it is a trailing
    // comma.
    if (i > 0) {
      if (*next != ',') return reader.error_at_next(kExpectedListCommaOrEnd);
      reader.advance();
      next = reader.peek_after_whitespace();
      if (!next) return reader.error_at_next(kEofWhileParsingValue);
      if (*next == ']') return reader.error_at_next(kTrailingComma);
    }
    if (Status value = kFields[i].read(reader, config); !value) return value.error();
  }
  return config;
}

// The closing ']' of the array form; anything else after the last field is refused.
Status close_array(JsonReader& reader) {
  auto next = reader.peek_after_whitespace();
  if (!next) return reader.error_at_next(kEofWhileParsingList);
  if (*next == ']') {
    reader.advance();
    return {};
  }
  // After six elements, ", ]" is a trailing comma, while ", 7" or any other byte is reported as
  // trailing characters.
  if (*next == ',') {
    reader.advance();
    if (reader.peek_after_whitespace() == ']') return reader.error_at_next(kTrailingComma);
  }
  return reader.error_at_next(kTrailingCharacters);
}

Result<AppConfig> read_app_config(JsonReader& reader) {
  auto next = reader.peek_after_whitespace();
  if (!next) return reader.error_at_next(kEofWhileParsingValue);
  if (*next != '{' && *next != '[') return reader.invalid_type_of_next("struct AppConfig");

  // The nesting level is entered before the bracket is taken and left whatever the visit returns.
  if (Status nested = reader.enter_nesting(); !nested) return nested.error();
  reader.advance();
  const bool object_form = *next == '{';
  Visit visit = object_form ? read_object_form(reader) : read_array_form(reader);
  reader.leave_nesting();

  Status closed;
  if (object_form) {
    close_object(reader);
  } else if (std::holds_alternative<AppConfig>(visit)) {
    closed = close_array(reader);
  } else {
    // Only the side effect matters: a record fault points past the ']'.
    (void)close_array(reader);
  }

  // A record fault takes the reader's position, which the close has just moved past the bracket,
  // and it is reported before any error of the close.
  if (auto* fault = std::get_if<RecordFault>(&visit)) return reader.error_here(fault->message);
  if (auto* error = std::get_if<Error>(&visit)) return *error;
  if (!closed) return closed.error();
  return std::get<AppConfig>(std::move(visit));
}

}  // namespace

Result<AppConfig> deserialize_app_config(std::string_view text) {
  JsonReader reader(text);
  auto config = read_app_config(reader);
  if (!config) return config;
  // Anything that expect_end refuses after the record makes the whole parse fail.
  if (Status end = reader.expect_end(); !end) return end.error();
  return config;
}

}  // namespace quellvox::config
