#include <gtest/gtest.h>

#include <string_view>

#include "common/ascii_case.h"

namespace quellvox::ascii {
namespace {

TEST(AsciiCase, FoldsOnlyTheLettersAToZ) {
  EXPECT_EQ(to_lower("Content-Type: APPLICATION/Json"), "content-type: application/json");
  EXPECT_EQ(to_lower("@[`{ \xC3\x84 \xCE\xA3"), "@[`{ \xC3\x84 \xCE\xA3") << "neighbours and non-ASCII stay";

  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  } cases[] = {
      {"WebSocket", "websocket", true},
      {"", "", true},
      {"json", "JSON", true},
      {"json", "jsonx", false},
      {"@", "`", false},  // 0x40 and 0x60 differ only in the case bit
      {"[", "{", false},
      {"\xC3\x84", "\xC3\xA4", false},  // Ä and ä: not ASCII
  };
  for (const Case& c : cases) EXPECT_EQ(equals_ignoring_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace quellvox::ascii
