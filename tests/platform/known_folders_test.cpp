#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/known_folders.h"

namespace quellvox::platform {
namespace {

struct Environment {
  std::optional<std::string> home;
  std::optional<std::string> xdg_data_home;
};

void apply(const Environment& env) {
  if (env.home) setenv("HOME", env.home->c_str(), 1); else unsetenv("HOME");
  if (env.xdg_data_home) setenv("XDG_DATA_HOME", env.xdg_data_home->c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

TEST(KnownFolders, RoamingFolderFollowsXdgDataHome) {
  struct Case {
    Environment env;
    std::string roaming;
  } cases[] = {
      {{"/home/ana", "/data/ana"}, "/data/ana"},
      {{"/home/ana", std::nullopt}, "/home/ana/.local/share"},
      {{"/home/ana", ""}, "/home/ana/.local/share"},
      {{"/home/ana", "relative/dir"}, "/home/ana/.local/share"},
  };
  for (const Case& c : cases) {
    apply(c.env);
    auto roaming = roaming_app_data_folder();
    ASSERT_TRUE(roaming.has_value());
    EXPECT_EQ(roaming->string(), c.roaming);
    EXPECT_EQ(local_app_data_folder()->string(), *c.env.home);
  }
}

TEST(KnownFolders, RelativeHomeFallsBackToTheUserDatabase) {
  apply({"not/absolute", std::nullopt});
  auto local = local_app_data_folder();
  // The test user always has a passwd entry with an absolute home.
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->string().front(), '/');
  EXPECT_NE(local->string(), "not/absolute");
}

}  // namespace
}  // namespace quellvox::platform
