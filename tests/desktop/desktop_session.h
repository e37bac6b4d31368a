#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_under_test.h"

namespace quellvox::testing {

// A desktop of the test's own, as a user's login has one: a virtual X display (Xvfb,
// 1280 x 1024), a private session bus and, when asked, a StatusNotifierWatcher on it
// as a panel provides, a window manager and another program's window. Tests run side by side, each on its own desktop, so windows,
// bus names and the single-instance guard of one never meet another's.
class DesktopSession {
 public:
  DesktopSession();
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Starts the tests' StatusNotifierWatcher and waits until it owns its name.
  void start_watcher();
  // The same watcher, refusing every item that registers.
  void start_refusing_watcher();
  // Starts Debian's openbox, with `home` for its files, and waits until it manages the
  // display.
  void start_window_manager(const std::filesystem::path& home);
  // Starts another program with a window of its own (xmessage, titled "Another program")
  // near the top left corner, where the settings window does not cover it.
  void start_other_program();
  // Starts the tests' XEmbed system tray and waits until it owns the tray selection.
  void start_xembed_tray();
  // Waits until an icon has docked in that tray and returns its X window id; throws when
  // none docks within a minute or the tray has ended.
  std::string docked_icon();

  // Points the program at this desktop's display and bus.
  void prepare(ProgramUnderTest& program) const;

  const std::string& display() const { return display_; }
  // The test's own connection to the session bus.
  GDBusConnection* bus() const { return bus_; }

  // What the watcher lists as registered ("bus-name/object-path").
  std::vector<std::string> registered_items() const;

 private:
  void start_watcher_with(const std::vector<const char*>& options);

  GSubprocess* xvfb_ = nullptr;
  GSubprocess* bus_daemon_ = nullptr;
  GSubprocess* watcher_ = nullptr;
  GSubprocess* xembed_tray_ = nullptr;
  GSubprocess* window_manager_ = nullptr;
  GDataInputStream* window_manager_lines_ = nullptr;
  GSubprocess* other_program_ = nullptr;
  GDataInputStream* xembed_tray_lines_ = nullptr;
  std::string display_;
  std::string bus_address_;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace quellvox::testing
