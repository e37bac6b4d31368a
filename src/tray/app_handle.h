#pragma once

#include <gtk/gtk.h>

#include "app_context.h"

namespace quellvox::tray {

class TrayIcon;

// What the tray's handlers and the settings window reach the running application
// through: the GTK application, the compiled-in context and the tray icon made from it.
struct AppHandle {
  GtkApplication* application = nullptr;
  const app_context::AppContext* context = nullptr;
  TrayIcon* tray = nullptr;
};

// Ends the event loop; the program then exits with code 0.
inline void request_exit(const AppHandle& app) { g_application_quit(G_APPLICATION(app.application)); }

}  // namespace quellvox::tray
