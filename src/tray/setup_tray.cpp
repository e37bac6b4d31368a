/*
 * Points the tray icon at the shared menu table and routes menu choices and icon events to the
 * handlers, with left click kept off the menu.
 */
#include "tray/setup_tray.h"

#include "tray/tray_handlers.h"
#include "tray/tray_icon.h"
#include "tray/tray_menu.h"

namespace quellvox::tray {

void setup_tray(const AppHandle& app) {
  TrayIcon& icon = *app.tray;
  icon.set_menu(kTrayMenu);
  icon.set_menu_on_left_click(false);
  // Both lambdas hold `app` by reference, so the handle must outlive the icon.
  icon.on_menu_event([&app](std::string_view id) { handle_tray_menu_event(app, id); });
  icon.on_icon_event([&app](TrayIconEvent event) { handle_tray_icon_event(app, event); });
}

}  // namespace quellvox::tray
