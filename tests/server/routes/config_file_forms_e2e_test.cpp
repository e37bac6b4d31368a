// The files the program rewrites whole, config.json and the autostart entry, kept as
// users keep them: behind links, with other names, private or another user's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "config/app_config_json.h"
#include "config_fixture.h"
#include "support/file_forms.h"

namespace quellvox::testing {
namespace {

using nlohmann::json;

class ConfigFileForms : public ConfigFixture, public ::testing::WithParamInterface<FileForm> {};

TEST_P(ConfigFileForms, SavingWritesWhereThePathLeadsAndKeepsTheFilesForm) {
  config::AppConfig settings = initial_config();
  std::filesystem::remove(config_file());
  const PlacedFile config =
      place_file(GetParam(), config_file(), root() / "dotfiles" / "quellvox", config::write_config_text(settings));
  const PlacedFile entry = place_file(GetParam(), autostart_entry(), root() / "dotfiles" / "autostart",
                                      "[Desktop Entry]\nExec=/old/place\n");
  start_program();

  // Saves config.json and writes the autostart entry.
  EXPECT_EQ(json::parse(post_config(R"({"auto_start":true})").body), json({{"status", "updated"}}));
  settings.auto_start = true;
  expect_rewritten(config, config::write_config_text(settings));
  expect_rewritten(entry, "[Desktop Entry]\nType=Application\nName=Quellvox Desktop\nExec=\"" +
                              std::filesystem::canonical(ProgramUnderTest::built_program()).string() + "\"\n");
}

// A dangling config.json would start the program on the default port: the store's own
// tests cover it.
INSTANTIATE_TEST_SUITE_P(Forms, ConfigFileForms,
                         ::testing::Values(FileForm::Mode0600, FileForm::AbsoluteLink, FileForm::RelativeLink,
                                           FileForm::LinkChain, FileForm::HardLink, FileForm::OtherOwner),
                         [](const ::testing::TestParamInfo<FileForm>& info) { return form_name(info.param); });

}  // namespace
}  // namespace quellvox::testing
