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

TEST(KnownFolders, ConfigFolderFollowsXdgConfigHome) {
  struct Case {
    std::optional<std::string> xdg_config_home;
    std::string config;
  } cases[] = {
      {"/conf/ana", "/conf/ana"},
      {std::nullopt, "/home/ana/.config"},
      {"", "/home/ana/.config"},
      {"relative/dir", "/home/ana/.config"},
  };
  apply({"/home/ana", std::nullopt});
  for (const Case& c : cases) {
    if (c.xdg_config_home) setenv("XDG_CONFIG_HOME", c.xdg_config_home->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    auto config = user_config_folder();
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->string(), c.config);
  }
  unsetenv("XDG_CONFIG_HOME");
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
