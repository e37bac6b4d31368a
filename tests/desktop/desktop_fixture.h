#pragma once

#include <cstdint>
#include <string>

#include "desktop/desktop_session.h"
#include "desktop/tray_item_client.h"
#include "desktop/x_desktop.h"
#include "support/program_under_test.h"
#include "support/temp_home.h"

namespace quellvox::testing {

// The real program on a desktop of the test's own (display, session bus, watcher),
// with a home whose config.json names a free port.
class DesktopFixture : public TempHome {
 protected:
  // What the settings windows' titles are found by.
  static constexpr const char* kSettingsTitlePattern = "STT";

  void SetUp() override;
  void TearDown() override;

  // Starts the program and waits for its start line.
  void start_program();
  // registered_item(), the_settings_window() and other_window() wait for what they look
  // for and throw, naming it, when it never comes: the test ends there instead of
  // handing an empty id on.

  // Waits until the program's tray item is registered with the watcher.
  TrayItemClient registered_item();
  // The program's settings windows on the display.
  std::vector<std::string> settings_windows() const;
  // Waits until a settings window is mapped and returns it; expects exactly one.
  std::string the_settings_window() const;
  int count(const std::string& text) const;
  // Waits until the program's icon has docked in the tests' XEmbed tray and GTK has
  // drawn it there, from when on it takes clicks, and returns it.
  std::string drawn_xembed_icon();
  // Starts another program and waits until its window is mapped.
  std::string other_window();
  // Clicks into `window`, as a user who turns to it, and waits until it has the focus.
  bool click_into(const std::string& window) const;
  // Whether `window` is the active window and has the keyboard focus.
  bool has_focus(const std::string& window) const;

  std::uint16_t port_ = 0;
  DesktopSession desktop_;
  XDesktop x_{desktop_.display()};
  ProgramUnderTest program_;
};

}  // namespace quellvox::testing
