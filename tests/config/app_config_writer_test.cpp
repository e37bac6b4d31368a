/*
 * Checks that write_config_text renders an AppConfig as exact pretty-printed JSON: two-space
 * indented, members in declaration order, no trailing newline. It also checks that
 * deserialize_app_config reads that text back into an equal record, and that serialize_app_config
 * yields a six-member typed JSON object.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/default_config_text.h"
#include "config/app_config_json.h"

namespace quellvox::config {
namespace {

TEST(WriteConfigText, DefaultsGiveTheExact137ByteFile) {
  std::string text = write_config_text(default_app_config());
  EXPECT_EQ(text, kDefaultText);
  EXPECT_EQ(text.size(), 137u);
}

TEST(WriteConfigText, WritesEveryFieldInDeclarationOrder) {
  // -2147483647 - 1 is INT_MIN written without the literal 2147483648, which does not fit in int.
  AppConfig config{65535, "large-v3", "Ctrl+Alt+R", "en", true, -2147483647 - 1};
  EXPECT_EQ(write_config_text(config),
            "{\n"
            "  \"port\": 65535,\n"
            "  \"active_model\": \"large-v3\",\n"
            "  \"hotkey\": \"Ctrl+Alt+R\",\n"
            "  \"language\": \"en\",\n"
            "  \"auto_start\": true,\n"
            "  \"gpu_device\": -2147483648\n"
            "}");
}

TEST(WriteConfigText, EscapesOnlyQuoteBackslashAndControlCharacters) {
  struct Case {
    std::string text;
    std::string written;
  } cases[] = {
      {"line\nbreak", R"("line\nbreak")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\models/x", R"("C:\\models/x")"},
      {"\b\f\r\t", R"("\b\f\r\t")"},
      {std::string("\x00\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"한국어 😀", "\"한국어 😀\""},
  };
  for (const Case& c : cases) {
    AppConfig config;
    config.language = c.text;
    std::string text = write_config_text(config);
    // Matching the indent and the trailing comma pins the text to the language member's own line.
    EXPECT_NE(text.find("  \"language\": " + c.written + ",\n"), std::string::npos) << text;
  }
}

TEST(WriteConfigText, ReadsBackToTheSameRecord) {
  // The records cover empty strings, an embedded NUL kept by the length-taking constructor,
  // escapes, non-ASCII bytes and INT_MAX.
  const AppConfig configs[] = {
      default_app_config(),
      {0, "", "", "", true, -1},
      {443, "tiny \"q\"", "a\\b\n\t\x01", "한국어", false, 2147483647},
      {19800, "😀", std::string("nul\0in", 6), "\xc2\x85\xe2\x80\xa8", true, 3},
  };
  for (const AppConfig& config : configs) {
    auto read = deserialize_app_config(write_config_text(config));
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(*read, config);
  }
}

TEST(SerializeAppConfig, GivesTheSixTypedMembers) {
  AppConfig config{8080, "base", "F9", "ja", true, -2};
  nlohmann::json json = serialize_app_config(config);
  ASSERT_TRUE(json.is_object());
  EXPECT_EQ(json.size(), 6u);
  EXPECT_TRUE(json["port"].is_number_integer());
  EXPECT_TRUE(json["gpu_device"].is_number_integer());
  EXPECT_TRUE(json["auto_start"].is_boolean());
  // nlohmann::json keeps object keys sorted, so dump lists them alphabetically, unlike the
  // declaration order of write_config_text.
  EXPECT_EQ(json.dump(),
            R"({"active_model":"base","auto_start":true,"gpu_device":-2,"hotkey":"F9","language":"ja","port":8080})");
}

}  // namespace
}  // namespace quellvox::config
