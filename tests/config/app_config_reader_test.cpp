/*
 * Tests deserialize_app_config, which reads an AppConfig from JSON in object or array form. For
 * each row, either the record read or the exact error text, line and column included, must match.
 * The tables cover object form, field types and ranges, array form, whole-text syntax, the
 * well-formedness of skipped unknown members, and nesting depth. Most field rows replace one
 * literal in kDefaultText, so their line and column numbers depend on that text's layout. Because
 * messages are compared exactly, any change in wording or position reporting fails these rows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/default_config_text.h"
#include "config/app_config_json.h"

namespace quellvox::config {
namespace {

// The default file with one piece of text replaced.
std::string default_with(const std::string& from, const std::string& to) {
  std::string text = kDefaultText;
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The change is applied to a default-constructed AppConfig. Rows built this way pass only if
// AppConfig{} holds the same values as kDefaultText.
AppConfig defaults_with(void (*change)(AppConfig&)) {
  AppConfig config;
  change(config);
  return config;
}

struct Case {
  std::string name;
  std::string text;
  std::optional<AppConfig> config;  // the record read, or
  std::string error;                // the exact error message
};

// A failing ASSERT in this void helper returns only from check, so the calling loop still runs the
// remaining rows.
void check(const Case& c) {
  auto read = deserialize_app_config(c.text);
  if (c.config) {
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.message();
    EXPECT_EQ(*read, *c.config) << c.name;
  } else {
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.message(), c.error) << c.name;
  }
}

TEST(DeserializeAppConfig, ObjectForm) {
  const Case cases[] = {
      {"default file", kDefaultText, default_app_config(), ""},
      {"line break after the object", kDefaultText + "\n", default_app_config(), ""},
      {"other key order and unknown members",
       R"( {"gpu_device":-1,"extra":{"a":[1,-2.5e3,{"b":null}],"c":"\ud800"},"auto_start":true,)"
       R"("language":"한국어","hotkey":"","active_model":"nope","port":65535} )",
       AppConfig{65535, "nope", "", "한국어", true, -1}, ""},
      {"gpu_device left out",
       R"({"port":1,"active_model":"a","hotkey":"b","language":"c","auto_start":false})",
       AppConfig{1, "a", "b", "c", false, 0}, ""},
      {"escaped key and escaped text",
       R"({"po\u0072t":7,"active_model":"\ud83d\ude00\/\"","hotkey":"\u0041\n","language":"x","auto_start":false})",
       AppConfig{7, "😀/\"", "A\n", "x", false, 0}, ""},
      {"keys are case sensitive",
       R"({"Port":1,"active_model":"a","hotkey":"b","language":"c","auto_start":false})", std::nullopt,
       "missing field `port` at line 1 column 76"},
      {"empty object", "{}", std::nullopt, "missing field `port` at line 1 column 2"},
      {"empty object over lines", "{\r\n}", std::nullopt, "missing field `port` at line 2 column 1"},
      {"first missing field in declaration order", R"({"port":1,"auto_start":true})", std::nullopt,
       "missing field `active_model` at line 1 column 28"},
      {"repeated port with equal values", R"({"port":1,"port":1})", std::nullopt,
       "duplicate field `port` at line 1 column 16"},
      {"repeated key followed by blanks", R"({"port":1,"port" :1})", std::nullopt,
       "duplicate field `port` at line 1 column 17"},
      {"repeated field before its bad value", R"({"hotkey":"a",
"hotkey":[})", std::nullopt, "duplicate field `hotkey` at line 2 column 8"},
      {"repeated unknown key", R"({"x":1,"x":2,"port":1})", std::nullopt,
       "missing field `active_model` at line 1 column 22"},
  };
  for (const Case& c : cases) check(c);
}

// Integer literals that fit 64 bits are checked against the field type (u16 or i32) and fail as
// "invalid value". Literals with a fraction or exponent, "-0", and integers beyond 64 bits are
// read as floating point and fail as "invalid type". For example, 198E2 is reported as 19800.0,
// 1e999 as out of range, and 1e-999 as 0.0. The lowest i32 is written as -2147483647 - 1 because
// 2147483648 does not fit int.
TEST(DeserializeAppConfig, FieldKindsAndRanges) {
  const Case cases[] = {
      {"port 65535", default_with("19800", "65535"), defaults_with([](AppConfig& c) { c.port = 65535; }), ""},
      {"port 0", default_with("19800", "0"), defaults_with([](AppConfig& c) { c.port = 0; }), ""},
      {"port 65536", default_with("19800", "65536"), std::nullopt,
       "invalid value: integer `65536`, expected u16 at line 2 column 15"},
      {"negative port", default_with("19800", "-1"), std::nullopt,
       "invalid value: integer `-1`, expected u16 at line 2 column 12"},
      {"whole number with a fraction", default_with("19800", "19800.0"), std::nullopt,
       "invalid type: floating point `19800.0`, expected u16 at line 2 column 17"},
      {"number with an exponent", default_with("19800", "198E2"), std::nullopt,
       "invalid type: floating point `19800.0`, expected u16 at line 2 column 15"},
      {"negative zero", default_with("19800", "-0"), std::nullopt,
       "invalid type: floating point `-0.0`, expected u16 at line 2 column 12"},
      {"integer beyond 64 bits", default_with("19800", "18446744073709551616"), std::nullopt,
       "invalid type: floating point `1.8446744073709552e19`, expected u16 at line 2 column 30"},
      {"largest 64-bit integer", default_with("19800", "18446744073709551615"), std::nullopt,
       "invalid value: integer `18446744073709551615`, expected u16 at line 2 column 30"},
      {"null port", default_with("19800", "null"), std::nullopt,
       "invalid type: null, expected u16 at line 2 column 14"},
      {"port as text", default_with("19800", R"("a\"b\n")"), std::nullopt,
       R"(invalid type: string "a\"b\n", expected u16 at line 2 column 18)"},
      {"port as list", default_with("19800", "[1]"), std::nullopt,
       "invalid type: sequence, expected u16 at line 2 column 10"},
      {"port as object", default_with("19800", "{}"), std::nullopt,
       "invalid type: map, expected u16 at line 2 column 10"},
      {"gpu_device -1", default_with("\": 0", "\": -1"), defaults_with([](AppConfig& c) { c.gpu_device = -1; }),
       ""},
      {"gpu_device lowest", default_with("\": 0", "\": -2147483648"),
       defaults_with([](AppConfig& c) { c.gpu_device = -2147483647 - 1; }), ""},
      {"gpu_device above i32", default_with("\": 0", "\": 2147483648"), std::nullopt,
       "invalid value: integer `2147483648`, expected i32 at line 7 column 26"},
      {"gpu_device below i32", default_with("\": 0", "\": -2147483649"), std::nullopt,
       "invalid value: integer `-2147483649`, expected i32 at line 7 column 27"},
      {"null gpu_device", default_with("\": 0", "\": null"), std::nullopt,
       "invalid type: null, expected i32 at line 7 column 20"},
      {"auto_start true", default_with("false", "true"), defaults_with([](AppConfig& c) { c.auto_start = true; }),
       ""},
      {"auto_start as text", default_with("false", R"("yes")"), std::nullopt,
       R"(invalid type: string "yes", expected a boolean at line 6 column 21)"},
      {"auto_start as number", default_with("false", "0"), std::nullopt,
       "invalid type: integer `0`, expected a boolean at line 6 column 17"},
      {"language as number", default_with(R"("ko")", "5"), std::nullopt,
       "invalid type: integer `5`, expected a string at line 5 column 15"},
      {"active_model as boolean", default_with(R"("small")", "true"), std::nullopt,
       "invalid type: boolean `true`, expected a string at line 3 column 22"},
      {"hotkey null", default_with(R"("Super+Shift+C")", "null"), std::nullopt,
       "invalid type: null, expected a string at line 4 column 16"},
      {"huge exponent", default_with("19800", "1e999"), std::nullopt,
       "number out of range at line 2 column 15"},
      {"tiny number", default_with("19800", "1e-999"), std::nullopt,
       "invalid type: floating point `0.0`, expected u16 at line 2 column 16"},
  };
  for (const Case& c : cases) check(c);
}

// Elements follow declaration order, and only the sixth (gpu_device) may be omitted. Fewer than
// five elements fail with their count. A seventh element fails as trailing characters, and a comma
// after the last element fails as a trailing comma.
TEST(DeserializeAppConfig, ArrayForm) {
  const Case cases[] = {
      {"six elements", R"([1,"a","b","c",true,-3])", AppConfig{1, "a", "b", "c", true, -3}, ""},
      {"five elements", R"( [ 1 , "a" , "b" , "c" , true ] )", AppConfig{1, "a", "b", "c", true, 0}, ""},
      {"four elements", R"([19800,"small","S","ko"])", std::nullopt,
       "invalid length 4, expected struct AppConfig with 6 elements at line 1 column 24"},
      {"no elements", "[\n]", std::nullopt,
       "invalid length 0, expected struct AppConfig with 6 elements at line 2 column 1"},
      {"seven elements", R"([19800,"small","S","ko",false,0,1])", std::nullopt,
       "trailing characters at line 1 column 33"},
      {"comma after the sixth", R"([19800,"small","S","ko",false,0,])", std::nullopt,
       "trailing comma at line 1 column 33"},
      {"comma after the fifth", R"([19800,"small","S","ko",false,])", std::nullopt,
       "trailing comma at line 1 column 31"},
      {"wrong kind", R"([19800,1])", std::nullopt,
       "invalid type: integer `1`, expected a string at line 1 column 8"},
      {"missing comma", R"([19800 "a"])", std::nullopt, "expected `,` or `]` at line 1 column 8"},
      {"unclosed", R"([19800,"small","S","ko",false,0)", std::nullopt,
       "EOF while parsing a list at line 1 column 31"},
  };
  for (const Case& c : cases) check(c);
}

TEST(DeserializeAppConfig, WholeTextAndSyntax) {
  const Case cases[] = {
      {"empty text", "", std::nullopt, "EOF while parsing a value at line 1 column 0"},
      {"whitespace only", " \t\n ", std::nullopt, "EOF while parsing a value at line 2 column 1"},
      {"byte-order mark", "\xef\xbb\xbf" + kDefaultText, std::nullopt, "expected value at line 1 column 1"},
      {"second object", kDefaultText + "\n{}", std::nullopt, "trailing characters at line 9 column 1"},
      {"comment after", kDefaultText + "//", std::nullopt, "trailing characters at line 8 column 2"},
      {"null", "null", std::nullopt, "invalid type: null, expected struct AppConfig at line 1 column 4"},
      {"text", R"("x")", std::nullopt, R"(invalid type: string "x", expected struct AppConfig at line 1 column 3)"},
      {"number", " 12 ", std::nullopt, "invalid type: integer `12`, expected struct AppConfig at line 1 column 3"},
      {"bad literal", "nul", std::nullopt, "EOF while parsing a value at line 1 column 3"},
      {"misspelled literal", R"({"auto_start":tru})", std::nullopt, "expected ident at line 1 column 18"},
      {"trailing comma", R"({"port":1,})", std::nullopt, "trailing comma at line 1 column 11"},
      {"single quotes", R"({'port':1})", std::nullopt, "key must be a string at line 1 column 2"},
      {"unquoted key", R"({port:1})", std::nullopt, "key must be a string at line 1 column 2"},
      {"leading comma", R"({,"port":1})", std::nullopt, "key must be a string at line 1 column 2"},
      {"missing colon", R"({"port" 1})", std::nullopt, "expected `:` at line 1 column 9"},
      {"missing comma", R"({"port":1 "x":2})", std::nullopt, "expected `,` or `}` at line 1 column 11"},
      {"no value", R"({"port":)", std::nullopt, "EOF while parsing a value at line 1 column 8"},
      {"unclosed object", R"({"port":1)", std::nullopt, "EOF while parsing an object at line 1 column 9"},
      {"unclosed key", R"({"po)", std::nullopt, "EOF while parsing a string at line 1 column 4"},
      {"leading zero", R"({"port":01})", std::nullopt, "invalid number at line 1 column 10"},
      {"no fraction digits", R"({"port":1.})", std::nullopt, "invalid number at line 1 column 11"},
      {"lone minus", R"({"port":-})", std::nullopt, "invalid number at line 1 column 10"},
      {"no exponent digits", R"({"port":1e})", std::nullopt, "invalid number at line 1 column 11"},
      {"invalid escape", R"({"hotkey":"a\q"})", std::nullopt, "invalid escape at line 1 column 14"},
      {"bad hex escape", R"({"hotkey":"\u12G4"})", std::nullopt, "invalid escape at line 1 column 17"},
      {"control character", "{\"hotkey\":\"a\tb\"}", std::nullopt,
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
      {"unclosed text", R"({"hotkey":"abc)", std::nullopt, "EOF while parsing a string at line 1 column 14"},
      {"lone leading surrogate", R"({"hotkey":"\ud800"})", std::nullopt,
       "unexpected end of hex escape at line 1 column 18"},
      {"lone trailing surrogate", R"({"hotkey":"\udc00"})", std::nullopt,
       "lone leading surrogate in hex escape at line 1 column 17"},
      {"surrogate pair broken", R"({"hotkey":"\ud800\u0041"})", std::nullopt,
       "lone leading surrogate in hex escape at line 1 column 23"},
  };
  for (const Case& c : cases) check(c);
}

// Unknown members are fully parsed rather than skipped by counting brackets, so malformed JSON
// inside them is reported at its own position.
TEST(DeserializeAppConfig, SkippedMembersMustBeWellFormed) {
  const Case cases[] = {
      {"comma closing a list", R"({"extra":[1,]})", std::nullopt, "expected value at line 1 column 13"},
      {"comma closing an object", R"({"extra":{"a":1,}})", std::nullopt,
       "key must be a string at line 1 column 17"},
      {"unclosed list", R"({"extra":[1)", std::nullopt, "EOF while parsing a list at line 1 column 11"},
      {"number with a dot", R"({"extra":1.})", std::nullopt, "invalid number at line 1 column 12"},
      {"bad escape", R"({"extra":"\x"})", std::nullopt, "invalid escape at line 1 column 12"},
      {"control character", "{\"extra\":\"\x01\"}", std::nullopt,
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10"},
      {"bad literal", R"({"extra":nil})", std::nullopt, "expected ident at line 1 column 11"},
      {"mismatched bracket", R"({"extra":[1}})", std::nullopt, "expected `,` or `]` at line 1 column 12"},
  };
  for (const Case& c : cases) check(c);
}

// An unknown member holding `levels` nested lists, inside the configuration object.
std::string nested_member(int levels) {
  // For levels = 2 this builds {"extra":[[]],"port":1,...}: the lists first, then every required
  // field, so the text is valid apart from its depth.
  return R"({"extra":)" + std::string(static_cast<std::size_t>(levels), '[') +
         std::string(static_cast<std::size_t>(levels), ']') +
         R"(,"port":1,"active_model":"a","hotkey":"b","language":"c","auto_start":false})";
}

TEST(DeserializeAppConfig, NestingStopsAt127Levels) {
  // The configuration object is the first level.
  auto deepest = deserialize_app_config(nested_member(126));
  ASSERT_TRUE(deepest.ok()) << deepest.message();
  EXPECT_EQ(deepest->port, 1);

  auto too_deep = deserialize_app_config(nested_member(127));
  ASSERT_FALSE(too_deep.ok());
  // The prefix {"extra": is 9 characters, so column 136 = 9 + 127 is the 127th '[', the 128th
  // level.
  EXPECT_EQ(too_deep.message(), "recursion limit exceeded at line 1 column 136");

  std::string objects = R"({"x":)";
  // Each {"x": is 5 characters and there are 128 of them. Column 636 = 127 × 5 + 1 is the brace of
  // the 128th object, so depth is checked before the unfinished text ends.
  for (int i = 0; i < 127; ++i) objects += R"({"x":)";
  auto objects_too_deep = deserialize_app_config(objects);
  ASSERT_FALSE(objects_too_deep.ok());
  EXPECT_EQ(objects_too_deep.message(), "recursion limit exceeded at line 1 column 636");
}

}  // namespace
}  // namespace quellvox::config
