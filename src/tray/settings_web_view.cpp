/*
 * Builds the settings web view on the application's web context with a settings object of its own,
 * and starts loading the settings page before returning it.
 */
#include "tray/settings_web_view.h"

#include "tray/app_scheme.h"

namespace quellvox::tray {

GtkWidget* new_settings_web_view(const app_context::AppContext& context) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_web_context(context),
                                            "settings", settings, nullptr));
  // The view holds its own reference to the settings object, so this one is dropped.
  g_object_unref(settings);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), kSettingsPageUri);
  return view;
}

}  // namespace quellvox::tray
