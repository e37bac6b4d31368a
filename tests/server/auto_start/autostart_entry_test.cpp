#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "server/auto_start/autostart_entry.h"

namespace quellvox::server {
namespace {

TEST(AutostartEntry, IsAnApplicationEntryRunningTheProgram) {
  EXPECT_EQ(autostart_entry_text("/opt/quellvox/quellvox-desktop"),
            "[Desktop Entry]\nType=Application\nName=Quellvox Desktop\nExec=\"/opt/quellvox/quellvox-desktop\"\n");
}

// How the path reads in the Exec line: quoted whole, '"', '`', '$' and '\' backslashed
// and '%' doubled inside the quotes, then each backslash doubled as a string value's escape.
TEST(AutostartEntry, ExecLineQuotesAndEscapesThePath) {
  struct Case {
    std::string path;
    std::string exec;
  } cases[] = {
      {"/home/ana/my apps/q", R"(Exec="/home/ana/my apps/q")"},
      {R"(/a"b)", R"(Exec="/a\\"b")"},
      {"/a`b", R"(Exec="/a\\`b")"},
      {"/a$b", R"(Exec="/a\\$b")"},
      {R"(/a\b)", R"(Exec="/a\\\\b")"},
      {R"(/a\$b)", R"(Exec="/a\\\\\\$b")"},
      {"/100%/%u", R"(Exec="/100%%/%%u")"},
      // Reserved outside quotes only.
      {"/a'b;c&d|e<f>g~h*i?j#k(l)=m", R"(Exec="/a'b;c&d|e<f>g~h*i?j#k(l)=m")"},
      {"/프로그램/퀄복스", R"(Exec="/프로그램/퀄복스")"},
      {"", R"(Exec="")"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> text = autostart_entry_text(c.path);
    ASSERT_TRUE(text.has_value()) << c.path;
    EXPECT_EQ(text->substr(text->rfind("Exec=")), c.exec + "\n") << c.path;
  }
}

TEST(AutostartEntry, RefusesPathsWithControlCharacters) {
  for (const std::string path : {"/a\nb", "/a\rb", "/a\tb", "/a\x01" "b", "/a\x7f"}) {
    EXPECT_EQ(autostart_entry_text(path), std::nullopt) << path;
  }
}

}  // namespace
}  // namespace quellvox::server
