/*
 * Drives one X display for the desktop tests, mostly by running xdotool, xwininfo, xprop and
 * ImageMagick's import and convert through on_display or run_command. It opens a short-lived Xlib
 * connection only for the two requests those tools are not used for: clearing the focus and
 * sending WM_DELETE_WINDOW. Tool output comes back as lines; geometry, numbers and active_window
 * parse those lines, and numbers is built on property. Every method that takes a window id sends
 * it through window_id first, except property and numbers given kRoot. No state is kept between
 * calls besides the display name.
 */
#include "desktop/x_desktop.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "support/run_command.h"

namespace quellvox::testing {
namespace {

// Reads the integer after the first occurrence of label, using atoi, which skips leading spaces; "
// Width: 640" gives 640. A missing label throws, but a label followed by no digits gives 0.
int field(const std::string& report, const std::string& label) {
  const std::size_t at = report.find(label);
  if (at == std::string::npos) throw std::runtime_error("xwininfo reported no " + label);
  return std::atoi(report.c_str() + at + label.size());
}

// A window id as the lookups here give it. The tools take anything: xwininfo, given an
// empty id, waits for a click on the window to describe, and xdotool moves the mouse
// over the root window instead.
const std::string& window_id(const std::string& window) {
  // Only non-empty runs of ASCII digits pass. The cast to unsigned char keeps isdigit defined for
  // bytes above 127.
  if (window.empty() || !std::all_of(window.begin(), window.end(), [](unsigned char c) { return std::isdigit(c); })) {
    throw std::invalid_argument("not an X window id: \"" + window + "\"");
  }
  // Returns the same reference so the check can sit inline inside an argv list.
  return window;
}

using DisplayConnection = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

DisplayConnection open_display(const std::string& name) {
  // The unique_ptr calls XCloseDisplay when it leaves scope, including when a later call throws.
  DisplayConnection x(XOpenDisplay(name.c_str()), &XCloseDisplay);
  if (x == nullptr) throw std::runtime_error("cannot open display " + name);
  return x;
}

}  // namespace

// The tools write window titles in the character set of their locale: UTF-8, whatever
// the machine's locale is.
std::vector<std::string> XDesktop::on_display(std::vector<std::string> argv) const {
  // env makes the tool use this object's display and a UTF-8 locale, whatever the test process's
  // own environment is. argv is taken by value, so the insertion leaves the caller's list alone.
  argv.insert(argv.begin(), {"env", "DISPLAY=" + display_, "LC_ALL=C.UTF-8"});
  const CommandResult result = run_command(argv);
  std::vector<std::string> lines;
  std::istringstream output(result.output);
  // getline yields no empty last line after a trailing newline. Empty output gives an empty
  // vector, which is how a search that finds nothing shows up.
  for (std::string line; std::getline(output, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> XDesktop::windows(pid_t pid, const std::string& title_pattern) const {
  // --onlyvisible keeps to mapped windows, and --all makes the pid and the name both have to
  // match. Each output line is one decimal window id.
  return on_display({"xdotool", "search", "--onlyvisible", "--all", "--pid", std::to_string(pid), "--name",
                     title_pattern});
}

std::vector<std::string> XDesktop::windows(const std::string& title_pattern) const {
  return on_display({"xdotool", "search", "--onlyvisible", "--all", "--name", title_pattern});
}

WindowGeometry XDesktop::geometry(const std::string& window) const {
  std::string report;
  // Rejoins the lines so field can search the report as one string.
  for (const std::string& line : on_display({"xwininfo", "-id", window_id(window)})) report += line + "\n";
  return {field(report, "Absolute upper-left X:"), field(report, "Absolute upper-left Y:"), field(report, "Width:"),
          field(report, "Height:")};
}

std::string XDesktop::property(const std::string& window, const std::string& name,
                               const std::string& format) const {
  std::vector<std::string> argv{"xprop"};
  // kRoot is compared by content. The string "root" therefore selects -root and skips window_id,
  // which would reject it.
  if (window == kRoot) {
    argv.push_back("-root");
  } else {
    argv.insert(argv.end(), {"-id", window_id(window)});
  }
  if (!format.empty()) argv.push_back(format);
  argv.push_back(name);
  std::string text;
  for (const std::string& line : on_display(argv)) {
    // Lines are joined without a trailing newline, so a one-line answer comes back exactly as
    // xprop printed it.
    text += (text.empty() ? "" : "\n") + line;
  }
  return text;
}

// xprop writes "NAME(CARDINAL) = 1, 2, 3", "NAME(WINDOW): window id # 4194352", or
// "NAME:  not found."
std::vector<long> XDesktop::numbers(const std::string& window, const std::string& name) const {
  const std::string text = property(window, name, "32c");
  std::vector<long> values;
  // "N(CARDINAL) = 1, 2, 3" starts after " = " and yields 1, 2, 3; stol skips the space after each
  // comma. "N(WINDOW): window id # 4194352" starts after "# " and yields 4194352. The "not found"
  // form matches neither and gives an empty vector.
  std::size_t start = text.find(" = ");
  if (start != std::string::npos) {
    start += 3;
  } else if (start = text.find("# "); start != std::string::npos) {
    start += 2;
  } else {
    return values;
  }
  std::istringstream list(text.substr(start));
  for (std::string value; std::getline(list, value, ',');) values.push_back(std::stol(value));
  return values;
}

std::string XDesktop::active_window() const {
  const std::vector<long> active = numbers(kRoot, "_NET_ACTIVE_WINDOW");
  // A value of 0 means no active window, so it becomes the same empty string as an unset property.
  return active.empty() || active.front() == 0 ? std::string() : std::to_string(active.front());
}

void XDesktop::click(const std::string& window, int button) const {
  // Moves the pointer to (2, 2) relative to the window before clicking, so the click lands inside
  // it.
  on_display({"xdotool", "mousemove", "--window", window_id(window), "2", "2", "click", std::to_string(button)});
}

void XDesktop::keys(const std::vector<std::string>& names) const {
  std::vector<std::string> argv{"xdotool", "key"};
  argv.insert(argv.end(), names.begin(), names.end());
  // No window is named, so the keys go to the current focus.
  on_display(argv);
}

std::string XDesktop::focused() const {
  const std::vector<std::string> lines = on_display({"xdotool", "getwindowfocus"});
  return lines.empty() ? std::string() : lines.front();
}

void XDesktop::clear_focus() const {
  const DisplayConnection x = open_display(display_);
  // The request is sent when the connection closes at the end of scope.
  XSetInputFocus(x.get(), None, RevertToNone, CurrentTime);
}

void XDesktop::minimise(const std::string& window) const { on_display({"xdotool", "windowminimize", window_id(window)}); }

void XDesktop::request_close(const std::string& window) const {
  const Window target = std::stoul(window_id(window));
  const DisplayConnection x = open_display(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = XInternAtom(x.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // This is the WM_PROTOCOLS message with WM_DELETE_WINDOW in the first data slot. With an empty
  // event mask, XSendEvent delivers it to the client that created the target window.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x.get(), target, False, NoEventMask, &event);
}

bool XDesktop::screenshot(const std::filesystem::path& file) const {
  return run_command({"env", "DISPLAY=" + display_, "import", "-window", "root", file.string()}).exit_code == 0;
}

int XDesktop::colours(const std::filesystem::path& screenshot, const WindowGeometry& area) {
  // Uses ImageMagick geometry WxH+X+Y; a 64 x 64 area at (0, 0) gives "64x64+0+0".
  const std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                           std::to_string(area.x) + "+" + std::to_string(area.y);
  const CommandResult result =
      run_command({"convert", screenshot.string(), "-crop", crop, "+repage", "-format", "%k", "info:"});
  // A failed convert reads as 0 colours.
  return result.exit_code == 0 ? std::atoi(result.output.c_str()) : 0;
}

}  // namespace quellvox::testing
