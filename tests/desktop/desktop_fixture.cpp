/*
 * Sets up each desktop test: a temporary home whose config names a free port, a private desktop
 * that the program is pointed at, and a stop of the program at teardown if it still runs. The
 * lookup helpers wait through eventually() and throw with everything the program printed when
 * nothing turns up. The focus helpers compare the window manager's active window with the X input
 * focus, and count() searches the program's output so far.
 */
#include "desktop/desktop_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/eventually.h"
#include "support/occurrences.h"

namespace quellvox::testing {

void DesktopFixture::SetUp() {
  TempHome::SetUp();
  port_ = ProgramUnderTest::free_port();
  // The config is written before any test starts the program, so the program listens on port_; a
  // test may overwrite it, as the settings page test does with 19800.
  write_file(config_file(), ProgramUnderTest::config_with_port(port_));
  desktop_.prepare(program_);
}

void DesktopFixture::TearDown() {
  if (program_.running()) {
    // A nonzero exit status fails the test, and the program's output is shown with it.
    EXPECT_EQ(program_.stop(), 0) << program_.output();
  }
  TempHome::TearDown();
}

void DesktopFixture::start_program() { ASSERT_TRUE(program_.start()) << program_.output(); }

TrayItemClient DesktopFixture::registered_item() {
  std::vector<std::string> items;
  if (!eventually([&] {
        items = desktop_.registered_items();
        return !items.empty();
      })) {
    throw std::runtime_error("no tray item registered with the watcher; the program said:\n" + program_.output());
  }
  // A second registered item fails this expectation without ending the test, and the first item is
  // still returned.
  EXPECT_EQ(items.size(), 1u);
  return TrayItemClient(desktop_.bus(), items.front());
}

std::vector<std::string> DesktopFixture::settings_windows() const {
  return x_.windows(program_.pid(), kSettingsTitlePattern);
}

std::string DesktopFixture::the_settings_window() const {
  std::vector<std::string> windows;
  if (!eventually([&] {
        windows = settings_windows();
        return !windows.empty();
      })) {
    throw std::runtime_error("no settings window (a window of the program titled like \"" +
                             std::string(kSettingsTitlePattern) + "\") appeared; the program said:\n" +
                             program_.output());
  }
  EXPECT_EQ(windows.size(), 1u);
  return windows.front();
}

std::string DesktopFixture::drawn_xembed_icon() {
  const std::string icon = desktop_.docked_icon();
  const std::filesystem::path shot = root() / "tray.png";
  // An undrawn icon area shows a single colour, so more than one colour means GTK has painted it;
  // a failure here is only an expectation, so the icon is still returned.
  EXPECT_TRUE(eventually([&] { return x_.screenshot(shot) && XDesktop::colours(shot, x_.geometry(icon)) > 1; }))
      << "the icon is never drawn in the tray";
  return icon;
}

std::string DesktopFixture::other_window() {
  desktop_.start_other_program();
  std::vector<std::string> windows;
  if (!eventually([&] {
        windows = x_.windows("^Another program$");
        return !windows.empty();
      })) {
    throw std::runtime_error("no window titled \"Another program\" appeared: xmessage shows none");
  }
  return windows.front();
}

bool DesktopFixture::click_into(const std::string& window) const {
  x_.click(window, 1);
  return eventually([&] { return has_focus(window); });
}

bool DesktopFixture::has_focus(const std::string& window) const {
  // Both are needed: the window manager may mark a window active while X gives the keyboard to
  // another.
  return x_.active_window() == window && x_.focused() == window;
}

int DesktopFixture::count(const std::string& text) const {
  return static_cast<int>(occurrences(program_.output(), text));
}

}  // namespace quellvox::testing
