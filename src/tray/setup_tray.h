#pragma once

#include "tray/app_handle.h"

namespace quellvox::tray {

// Gives the tray icon its menu and handlers, and stops a left click from opening the
// menu, so that it opens the settings window instead. GTK and libdbusmenu report no
// failure for any of this.
void setup_tray(const AppHandle& app);

}  // namespace quellvox::tray
