/*
 * Tests the tray icon and menu handlers against a registered GtkApplication and a log capture.
 * Each test feeds events to a handler, then counts the application's windows and the "Settings
 * window opened" lines logged under the tray target. Checking both counts shows that a repeated
 * request reuses the open window rather than making a second one.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "app_context.h"
#include "log/log.h"
#include "support/log_capture.h"
#include "tray/tray_handlers.h"

namespace quellvox::tray {
namespace {

// The handlers against a real GTK application on the suite's display: windows are made
// in this process, so what a handler did is there when it returns.
class TrayHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "the tests need the display that scripts/test provides";
    // G_APPLICATION_NON_UNIQUE skips the single-instance check, so registering never hands off to
    // another process using the same id.
    application_ = gtk_application_new("com.quellvox.desktop.handler-test", G_APPLICATION_NON_UNIQUE);
    ASSERT_TRUE(g_application_register(G_APPLICATION(application_), nullptr, nullptr));
    // app_ points at context_, a fixture member, so the handle stays valid for the whole test.
    app_ = AppHandle{application_, &context_, nullptr};
  }
  void TearDown() override {
    // The list is fetched again on each pass because destroying a window removes it from the
    // application, which invalidates the node just visited. The loop ends when no windows are
    // left.
    for (GList* window = gtk_application_get_windows(application_); window != nullptr;
         window = gtk_application_get_windows(application_)) {
      gtk_widget_destroy(GTK_WIDGET(window->data));
    }
    g_object_unref(application_);
  }

  unsigned windows() const { return g_list_length(gtk_application_get_windows(application_)); }
  int opened_lines() const {
    int lines = 0;
    // Only exact matches count, so other tray messages do not affect the total.
    for (const std::string& message : log_.messages(std::string(log::target::kTray))) {
      if (message == "Settings window opened") ++lines;
    }
    return lines;
  }

  testing::LogCapture log_;
  app_context::AppContext context_ = app_context::generated_context(app_context::embedded_assets());
  GtkApplication* application_ = nullptr;
  AppHandle app_;
};

TEST_F(TrayHandlers, OnlyReleasingTheLeftButtonOpensTheSettingsWindowAndOnlyOnce) {
  using Event = TrayIconEvent;
  const std::vector<Event> ignored{
      {Event::Kind::Click, Event::Button::Left, Event::ButtonState::Down},
      {Event::Kind::Click, Event::Button::Right, Event::ButtonState::Up},
      {Event::Kind::Click, Event::Button::Right, Event::ButtonState::Down},
      {Event::Kind::Click, Event::Button::Middle, Event::ButtonState::Up},
      {Event::Kind::DoubleClick, Event::Button::Left, Event::ButtonState::Up},
  };
  // Left press, right press and release, middle release and a left double-click must not open
  // anything.
  for (const Event& event : ignored) handle_tray_icon_event(app_, event);
  EXPECT_EQ(windows(), 0u);

  const Event left_up{Event::Kind::Click, Event::Button::Left, Event::ButtonState::Up};
  handle_tray_icon_event(app_, left_up);
  // The second release must find the window already open, so the window count and the log line
  // count both stay at one.
  handle_tray_icon_event(app_, left_up);
  EXPECT_EQ(windows(), 1u);
  EXPECT_EQ(opened_lines(), 1);
}

TEST_F(TrayHandlers, MenuIdsMatchExactly) {
  // Near misses of the menu ids, differing in case, surrounding whitespace, length or a trailing
  // newline, and the empty id, must all be ignored.
  for (const char* id : {"status", "Settings", "settings ", " settings", "setting", "QUIT", "quit\n", ""}) {
    handle_tray_menu_event(app_, id);
  }
  EXPECT_EQ(windows(), 0u);
  EXPECT_EQ(opened_lines(), 0);

  handle_tray_menu_event(app_, "settings");
  handle_tray_menu_event(app_, "settings");
  EXPECT_EQ(windows(), 1u);
  EXPECT_EQ(opened_lines(), 1);
}

}  // namespace
}  // namespace quellvox::tray
