#pragma once

#include <gtk/gtk.h>

#include "app_context.h"

namespace quellvox::tray {

// The web view of the settings window, loading the settings page from the application's
// URI scheme. It draws without GPU compositing: the page is a still form whose only
// motion is the status dot's pulse, which the processor repaints for a fraction of what
// compositing every frame costs.
GtkWidget* new_settings_web_view(const app_context::AppContext& context);

}  // namespace quellvox::tray
