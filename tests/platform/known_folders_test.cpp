/*
 * Tests the folder lookups by setting HOME, XDG_DATA_HOME and XDG_CONFIG_HOME in this process's
 * environment and calling the functions again after each change, so each call is expected to read
 * the variables anew. An XDG variable counts only when it is set, non-empty and absolute;
 * otherwise the folder is built from HOME, and a relative HOME sends the lookup to the user
 * database.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/known_folders.h"

namespace quellvox::platform {
namespace {

// A variable's value, or nullptr where it is unset.
void set_variable(const char* name, const char* value) {
  // Overwrite is 1, so a value left by an earlier case is replaced.
  if (value) setenv(name, value, 1); else unsetenv(name);
}

// Each member is a variable's value, with nullptr meaning unset.
struct Environment {
  const char* home;
  const char* xdg_data_home;
};

void apply(const Environment& env) {
  set_variable("HOME", env.home);
  set_variable("XDG_DATA_HOME", env.xdg_data_home);
}

TEST(KnownFolders, RoamingFolderFollowsXdgDataHome) {
  struct Case {
    Environment env;
    std::string roaming;
  } cases[] = {
      {{"/home/ana", "/data/ana"}, "/data/ana"},
      {{"/home/ana", nullptr}, "/home/ana/.local/share"},
      {{"/home/ana", ""}, "/home/ana/.local/share"},
      {{"/home/ana", "relative/dir"}, "/home/ana/.local/share"},
  };
  for (const Case& c : cases) {
    apply(c.env);
    auto roaming = roaming_app_data_folder();
    ASSERT_TRUE(roaming.has_value());
    EXPECT_EQ(roaming->string(), c.roaming);
    // Whatever XDG_DATA_HOME holds, the local folder is HOME itself.
    EXPECT_EQ(local_app_data_folder()->string(), c.env.home);
  }
}

TEST(KnownFolders, ConfigFolderFollowsXdgConfigHome) {
  struct Case {
    const char* xdg_config_home;
    std::string config;
  } cases[] = {
      {"/conf/ana", "/conf/ana"},
      {nullptr, "/home/ana/.config"},
      {"", "/home/ana/.config"},
      {"relative/dir", "/home/ana/.config"},
  };
  // HOME stays fixed and XDG_DATA_HOME unset, so only XDG_CONFIG_HOME varies between cases.
  apply({"/home/ana", nullptr});
  for (const Case& c : cases) {
    set_variable("XDG_CONFIG_HOME", c.xdg_config_home);
    auto config = user_config_folder();
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->string(), c.config);
  }
  // Otherwise "relative/dir", the last case's value, would still be set for later tests.
  unsetenv("XDG_CONFIG_HOME");
}

TEST(KnownFolders, RelativeHomeFallsBackToTheUserDatabase) {
  apply({"not/absolute", nullptr});
  auto local = local_app_data_folder();
  // The test user always has a passwd entry with an absolute home.
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->string().front(), '/');
  // A result different from the relative HOME shows the variable was passed over, not merely made
  // absolute.
  EXPECT_NE(local->string(), "not/absolute");
}

}  // namespace
}  // namespace quellvox::platform
