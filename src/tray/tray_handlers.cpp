/*
 * Maps tray menu ids and icon clicks onto the two application actions: opening settings and
 * requesting exit.
 */
#include "tray/tray_handlers.h"

#include "tray/settings_window.h"

namespace quellvox::tray {

void handle_tray_menu_event(const AppHandle& app, std::string_view id) {
  if (id == "quit") {
    request_exit(app);
  } else if (id == "settings") {
    open_settings_window(app);
  }
}

void handle_tray_icon_event(const AppHandle& app, TrayIconEvent event) {
  // Only the release of a left click opens settings; the matching press also arrives here and is
  // ignored, so one click opens the window once.
  if (event.kind == TrayIconEvent::Kind::Click && event.button == TrayIconEvent::Button::Left &&
      event.state == TrayIconEvent::ButtonState::Up) {
    open_settings_window(app);
  }
}

}  // namespace quellvox::tray
