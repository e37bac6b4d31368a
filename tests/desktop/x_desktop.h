#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quellvox::testing {

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What the X server of one display says about the windows on it, read with the tools a
// user would use (xdotool, xwininfo, xprop, ImageMagick's import). Whatever takes a
// window throws std::invalid_argument for anything but a window id, such as the empty
// id of a lookup that found nothing.
class XDesktop {
 public:
  explicit XDesktop(std::string display) : display_(std::move(display)) {}

  // The mapped top-level windows of process `pid` whose title matches `title_pattern`
  // (an extended regular expression), as X window ids. xdotool reads the title from
  // WM_NAME only, as window managers that know nothing newer do.
  std::vector<std::string> windows(pid_t pid, const std::string& title_pattern) const;
  // The same of any process, for programs that do not name their process on their windows.
  std::vector<std::string> windows(const std::string& title_pattern) const;
  WindowGeometry geometry(const std::string& window) const;
  // The root window, for property() and numbers().
  static constexpr const char* kRoot = "root";
  // What xprop says of one property, for example "_NET_WM_STATE(ATOM) = _NET_WM_STATE_SKIP_TASKBAR".
  // `format` is xprop's, for example "32c" for plain numbers.
  std::string property(const std::string& window, const std::string& name, const std::string& format = "") const;
  // The values of a property of numbers (CARDINAL, WINDOW), none when it is not set.
  std::vector<long> numbers(const std::string& window, const std::string& name) const;
  // The window that the window manager reports active (_NET_ACTIVE_WINDOW), as an X
  // window id like the others here; empty when none is.
  std::string active_window() const;
  // Clicks a mouse button (1 left, 2 middle, 3 right) just inside a window's top left
  // corner, which stays inside however the window is sized.
  void click(const std::string& window, int button) const;
  // Types keys by their X names ("Down", "Return").
  void keys(const std::vector<std::string>& names) const;
  // The window with the keyboard focus, and taking the focus away from every window.
  std::string focused() const;
  void clear_focus() const;
  // Asks the window manager to minimise the window, as its minimise button does.
  void minimise(const std::string& window) const;
  // Asks the window to close as its close button does: WM_DELETE_WINDOW.
  void request_close(const std::string& window) const;
  // The whole screen as a PNG file.
  bool screenshot(const std::filesystem::path& file) const;
  // How many different colours a screenshot has inside `area`: 1 for a blank window.
  static int colours(const std::filesystem::path& screenshot, const WindowGeometry& area);

 private:
  std::vector<std::string> on_display(std::vector<std::string> argv) const;

  std::string display_;
};

}  // namespace quellvox::testing
