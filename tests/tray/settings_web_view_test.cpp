#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "app_context.h"
#include "tray/app_scheme.h"
#include "tray/settings_web_view.h"

namespace quellvox::tray {
namespace {

// The settings window's web view on the suite's display: it shows the page through the
// application's URI scheme and draws without GPU compositing, whose frame-by-frame
// compositing of the pulsing status dot costs a large share of a core.
TEST(SettingsWebView, LoadsTheSettingsPageThroughTheApplicationsSchemeWithoutCompositing) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "the tests need the display that scripts/test provides";
  const app_context::AppContext context = app_context::generated_context(app_context::embedded_assets());
  GtkWidget* view = g_object_ref_sink(new_settings_web_view(context));
  WebKitWebView* web_view = WEBKIT_WEB_VIEW(view);

  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(web_view)),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  EXPECT_EQ(webkit_web_view_get_context(web_view), app_web_context(context));
  EXPECT_STREQ(webkit_web_view_get_uri(web_view), kSettingsPageUri);
  g_object_unref(view);
}

}  // namespace
}  // namespace quellvox::tray
