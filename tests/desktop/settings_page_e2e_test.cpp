// The settings window's page, served through the program's URI scheme under the
// context's security policy, talks to the local server at its fixed address.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/desktop_fixture.h"
#include "support/eventually.h"

namespace quellvox::testing {
namespace {

class SettingsPage : public DesktopFixture {
 protected:
  std::filesystem::path tools() const { return root() / "bin"; }
  std::filesystem::path health_asked() const { return root() / "health-asked"; }

  // GET "/health" runs nvidia-smi on its first call: this one only notes the call.
  void install_noting_nvidia_smi() const {
    const std::filesystem::path tool = tools() / "nvidia-smi";
    write_file(tool, "#!/bin/sh\n: > '" + health_asked().string() + "'\nexit 9\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  }
};

TEST_F(SettingsPage, ShowsInTheWindowAndAsksTheServerForItsData) {
  if (std::filesystem::exists("/usr/bin/nvidia-smi")) {
    GTEST_SKIP() << "/usr/bin/nvidia-smi is installed and is asked before anything in PATH";
  }
  write_file(config_file(), ProgramUnderTest::config_with_port(19800));
  install_noting_nvidia_smi();
  const char* path = std::getenv("PATH");
  program_.set_environment("PATH", tools().string() + ":" + (path != nullptr ? path : ""));
  desktop_.start_watcher();
  start_program();
  ASSERT_TRUE(ProgramUnderTest::wait_until_listening(19800)) << program_.output();

  registered_item().click("Activate");
  const WindowGeometry window = x_.geometry(the_settings_window());
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(health_asked()); }))
      << "the page never reached GET /health on http://localhost:19800";

  // The window drawn: text and pictures, where a page that did not load stays one colour.
  const std::filesystem::path shot = std::filesystem::path(QUELLVOX_SCREENSHOT_DIR) / "settings-window.png";
  EXPECT_TRUE(eventually([&] { return x_.screenshot(shot) && XDesktop::colours(shot, window) > 16; }))
      << "the window stays blank; see " << shot;
}

}  // namespace
}  // namespace quellvox::testing
