#pragma once

#include "tray/app_handle.h"

namespace quellvox::tray {

// Shows the settings page: brings back the settings window when it is open, and
// otherwise opens it. Closing the window ends the program.
void open_settings_window(const AppHandle& app);

}  // namespace quellvox::tray
