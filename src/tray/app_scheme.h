#pragma once

#include <webkit2/webkit2.h>

#include "app_context.h"

namespace quellvox::tray {

// The address of the settings page: the application's own URI scheme, whose answers
// come from the compiled-in assets with the context's security policy.
inline constexpr const char* kSettingsPageUri = "quellvox://localhost/index.html";

// The web context of the application's windows, with its URI scheme registered; made
// on first use and kept for the rest of the run.
WebKitWebContext* app_web_context(const app_context::AppContext& context);

}  // namespace quellvox::tray
