#pragma once

#include <string_view>

#include "tray/app_handle.h"
#include "tray/tray_icon_event.h"

namespace quellvox::tray {

// A chosen item of the tray menu: "settings" opens the settings window, "quit" ends the
// program with exit code 0; every other id (the status line's among them) does nothing.
void handle_tray_menu_event(const AppHandle& app, std::string_view id);

// A pointer event on the tray icon: releasing the left button opens the settings
// window; nothing else does anything.
void handle_tray_icon_event(const AppHandle& app, TrayIconEvent event);

}  // namespace quellvox::tray
