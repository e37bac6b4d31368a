/*
 * Checks how parse_client_message reads text messages and the exact JSON the reply builders write.
 * The cases show that a message counts as end or config only when it is a single JSON object whose
 * "type" is exactly that string. Other fields and the order of keys do not matter, and a language
 * is kept only when it is a JSON string, with escapes decoded to UTF-8.
 */
#include "server/websocket/client_message.h"
#include "server/websocket/stt_replies.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quellvox::server {
namespace {

// What a text message amounts to: "ignored", "end", or "config" with the language it sets.
std::string describe(const ClientMessage& message) {
  if (std::holds_alternative<EndMessage>(message)) return "end";
  if (const auto* config = std::get_if<ConfigMessage>(&message)) {
    // An empty language gives "config:", which keeps it apart from a config with no language.
    return config->language ? "config:" + *config->language : "config";
  }
  return "ignored";
}

TEST(ParseClientMessage, RecognisesConfigAndEndAndIgnoresEverythingElse) {
  struct Case {
    std::string text;
    std::string meaning;
  };
  const std::vector<Case> cases = {
      {R"({"type":"end"})", "end"},
      {R"({"type":"end","language":"en","extra":[1,2]})", "end"},
      {R"(  {"type" : "end"}  )", "end"},
      {R"({"type":"config"})", "config"},
      {R"({"type":"config","language":5})", "config"},
      {R"({"type":"config","language":null})", "config"},
      {R"({"type":"config","language":"en"})", "config:en"},
      {R"({"type":"config","language":""})", "config:"},
      {R"({"language":"de","type":"config"})", "config:de"},
      {R"({"type":"config","language":"\u00e9"})", "config:\xC3\xA9"},
      {R"({"type":"END"})", "ignored"},
      {R"({"type":"stop"})", "ignored"},
      {R"({"kind":"end"})", "ignored"},
      {R"({"type":1})", "ignored"},
      {R"(["end"])", "ignored"},
      {R"("end")", "ignored"},
      {"end", "ignored"},
      {"", "ignored"},
      {R"({"type":"end"} x)", "ignored"},
      {R"({"type":"end")", "ignored"},
  };
  // The message text is printed beside any mismatch.
  for (const Case& c : cases) EXPECT_EQ(describe(parse_client_message(c.text)), c.meaning) << c.text;
}

TEST(SttReplies, AreCompactWithSortedKeys) {
  EXPECT_EQ(ready_reply(), R"({"message":"ready","type":"status"})");
  EXPECT_EQ(processing_reply(), R"({"message":"processing","type":"status"})");
  EXPECT_EQ(error_reply("No whisper model loaded"), R"({"message":"No whisper model loaded","type":"error"})");
  EXPECT_EQ(error_reply("say \"hi\"\n\x01 안녕"), "{\"message\":\"say \\\"hi\\\"\\n\\u0001 안녕\",\"type\":\"error\"}");
  EXPECT_EQ(final_reply({}), R"({"segments":[],"text":"","type":"final"})");
  const stt::TranscriptionResult result{"Hello world.", {{0, 150, "Hello"}, {150, 298, "world."}}};
  // Each segment's keys come out sorted, with end before start, just like the top-level keys.
  EXPECT_EQ(final_reply(result), R"({"segments":[{"end":150,"start":0,"text":"Hello"},)"
                                 R"({"end":298,"start":150,"text":"world."}],"text":"Hello world.","type":"final"})");
}

}  // namespace
}  // namespace quellvox::server
