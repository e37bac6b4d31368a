#include <gtest/gtest.h>
#include <langinfo.h>
#include <stdlib.h>

#include <clocale>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/user_locale.h"

extern char** environ;

namespace quellvox::platform {
namespace {

// The locales every Debian system has, without the locales package, and one it lacks.
struct LocaleCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> variables;
  bool supported;
  const char* character_type;  // LC_CTYPE afterwards
  const char* messages;        // LC_MESSAGES afterwards, which is never changed
};

void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

class UserLocale : public ::testing::TestWithParam<LocaleCase> {
 protected:
  // Starts from no locale variable at all and puts back the test's own afterwards.
  void SetUp() override {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string variable = *entry;
      const std::string name = variable.substr(0, variable.find('='));
      if (name == "LANG" || name == "LANGUAGE" || name.starts_with("LC_")) {
        saved_.emplace_back(name, variable.substr(name.size() + 1));
      }
    }
    for (const auto& [name, value] : saved_) unsetenv(name.c_str());
  }
  void TearDown() override {
    for (const auto& [name, value] : GetParam().variables) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    std::setlocale(LC_ALL, "C");
  }

  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_P(UserLocale, TakesTheEnvironmentsLocaleWithAUtf8CharacterType) {
  const LocaleCase& c = GetParam();
  for (const auto& [name, value] : c.variables) setenv(name, value, 1);

  const Status status = use_user_locale();
  EXPECT_EQ(status.ok(), c.supported) << (status ? "" : status.message());
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), c.character_type);
  EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
  EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), c.messages);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, UserLocale,
    ::testing::Values(
        LocaleCase{"NoLocaleSet", {}, true, "C.UTF-8", "C"},
        LocaleCase{"LangC", {{"LANG", "C"}}, true, "C.UTF-8", "C"},
        LocaleCase{"LcAllPosixOverAUtf8Lang", {{"LANG", "C.UTF-8"}, {"LC_ALL", "POSIX"}}, true, "C.UTF-8", "C"},
        LocaleCase{"OnlyTheCharacterTypeC", {{"LANG", "C.UTF-8"}, {"LC_CTYPE", "C"}}, true, "C.UTF-8", "C.UTF-8"},
        // A UTF-8 locale of the user's stays exactly as named.
        LocaleCase{"Utf8Lang", {{"LANG", "C.utf8"}}, true, "C.utf8", "C.utf8"},
        LocaleCase{"Utf8LcAll", {{"LANG", "C"}, {"LC_ALL", "C.UTF-8"}}, true, "C.UTF-8", "C.UTF-8"},
        // The C library falls back to the C locale for all categories.
        LocaleCase{"NotInstalled", {{"LANG", "xx_XX.UTF-8"}}, false, "C.UTF-8", "C"}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quellvox::platform
