#include <glib.h>
#include <gtest/gtest.h>

#include <vector>

#include "main/framework_log.h"
#include "support/log_capture.h"

namespace quellvox::app {
namespace {

using testing::LoggedLine;

// GLib's messages, as GTK, GDBus and WebKitGTK raise them, come out as the program's
// own log lines: the log domain as the target, at the default threshold.
TEST(FrameworkLog, GlibMessagesBecomeLogLinesUnderTheirDomain) {
  testing::LogCapture log;
  route_framework_log();
  g_log("Gtk", G_LOG_LEVEL_CRITICAL, "critical %d", 1);
  g_log("GLib-GIO", G_LOG_LEVEL_WARNING, "warning");
  g_log("dbusmenu-glib", G_LOG_LEVEL_MESSAGE, "message");
  g_log("WebKit", G_LOG_LEVEL_INFO, "info");
  g_log("Gtk", G_LOG_LEVEL_DEBUG, "debug, below the threshold");
  g_log(nullptr, G_LOG_LEVEL_WARNING, "no domain");
  EXPECT_EQ(log.lines(), (std::vector<LoggedLine>{
                             {"ERROR", "Gtk", "critical 1"},
                             {"WARN", "GLib-GIO", "warning"},
                             {"INFO", "dbusmenu-glib", "message"},
                             {"INFO", "WebKit", "info"},
                             {"WARN", "glib", "no domain"},
                         }));
}

}  // namespace
}  // namespace quellvox::app
