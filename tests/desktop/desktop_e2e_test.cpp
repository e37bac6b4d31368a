#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app_context.h"
#include "desktop/desktop_fixture.h"
#include "support/eventually.h"

namespace quellvox::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kOpened = "INFO quellvox_desktop::tray: Settings window opened";
constexpr const char* kStartLine = "Quellvox Desktop started on port";
constexpr const char* kTitle = "Quellvox — STT 설정";

// The tray menu as a panel reads it, with the ids left out.
const std::vector<TrayItemClient::MenuEntry> kMenu{
    {0, "standard", "Quellvox STT", false},
    {0, "separator", "", true},
    {0, "standard", "STT 설정...", true},
    {0, "separator", "", true},
    {0, "standard", "종료", true},
};

std::vector<TrayItemClient::MenuEntry> menu_without_ids(const TrayItemClient& item) {
  std::vector<TrayItemClient::MenuEntry> menu = item.menu();
  for (TrayItemClient::MenuEntry& entry : menu) entry.id = 0;
  return menu;
}

class DesktopTray : public DesktopFixture {};

TEST_F(DesktopTray, RegistersWithTheWatcherShowingTheTrayImageAndTooltip) {
  desktop_.start_watcher();
  start_program();
  const TrayItemClient item = registered_item();

  // The texts panels ask for; lxqt-panel asks for IconThemePath too.
  const std::pair<const char*, const char*> texts[] = {
      {"Title", "Quellvox"}, {"Status", "Active"}, {"Category", "ApplicationStatus"},
      {"IconName", ""},      {"IconThemePath", ""},
  };
  for (const auto& [name, expected] : texts) {
    GVariant* value = item.property(name);
    ASSERT_TRUE(g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) << name;
    EXPECT_STREQ(g_variant_get_string(value, nullptr), expected) << name;
    g_variant_unref(value);
  }
  GVariant* is_menu = item.property("ItemIsMenu");
  EXPECT_FALSE(g_variant_get_boolean(is_menu)) << "a left click must reach Activate, not open the menu";
  g_variant_unref(is_menu);

  GVariant* tooltip = item.property("ToolTip");
  const char* tooltip_title = nullptr;
  g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &tooltip_title, nullptr);
  EXPECT_STREQ(tooltip_title, "Quellvox");
  g_variant_unref(tooltip);

  // One 192 x 192 pixmap whose pixels are the tray image's, each as alpha, red, green, blue.
  const app_context::AppContext context = app_context::generated_context(app_context::embedded_assets());
  const std::span<const std::uint8_t> rgba = context.tray.image.pixels;
  GVariant* pixmaps = item.property("IconPixmap");
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  std::int32_t width = 0;
  std::int32_t height = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
  EXPECT_EQ(width, 192);
  EXPECT_EQ(height, 192);
  gsize size = 0;
  const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
  ASSERT_EQ(size, rgba.size());
  std::size_t wrong = 0;
  for (std::size_t pixel = 0; pixel < size; pixel += 4) {
    const bool same = argb[pixel] == rgba[pixel + 3] && argb[pixel + 1] == rgba[pixel] &&
                      argb[pixel + 2] == rgba[pixel + 1] && argb[pixel + 3] == rgba[pixel + 2];
    if (!same) ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << "pixels not in ARGB32 network byte order";
  g_variant_unref(bytes);
  g_variant_unref(pixmaps);
}

TEST_F(DesktopTray, MenuHasTheFiveEntriesWithTheStatusLineDisabled) {
  desktop_.start_watcher();
  start_program();
  EXPECT_EQ(menu_without_ids(registered_item()), kMenu);
}

TEST_F(DesktopTray, ActivateOpensOneSettingsWindowWhichLaterRequestsBringBack) {
  desktop_.start_watcher();
  start_program();
  const TrayItemClient item = registered_item();
  EXPECT_TRUE(settings_windows().empty());

  item.click("Activate");
  const std::string window = the_settings_window();
  EXPECT_EQ(x_.property(window, "_NET_WM_NAME"), std::string("_NET_WM_NAME(UTF8_STRING) = \"") + kTitle + "\"");
  EXPECT_EQ(x_.property(window, "_NET_WM_STATE"), "_NET_WM_STATE(ATOM) = _NET_WM_STATE_SKIP_TASKBAR");
  const std::string size_hints = x_.property(window, "WM_NORMAL_HINTS");
  EXPECT_THAT(size_hints, HasSubstr("program specified minimum size: 480 by 600")) << size_hints;
  EXPECT_THAT(size_hints, Not(HasSubstr("maximum size"))) << size_hints;
  // The default window icon: width and height come first.
  EXPECT_THAT(x_.property(window, "_NET_WM_ICON", "32c"), StartsWith("_NET_WM_ICON(CARDINAL) = 256, 256, "));
  // No window manager runs here, so the frame adds nothing: 560 x 720 centred on 1280 x 1024.
  const WindowGeometry geometry = x_.geometry(window);
  EXPECT_EQ(geometry.width, 560);
  EXPECT_EQ(geometry.height, 720);
  EXPECT_EQ(geometry.x, 360);
  EXPECT_EQ(geometry.y, 152);
  ASSERT_TRUE(program_.wait_for_output(kOpened)) << program_.output();

  // A second click and the menu's settings item find the open window and give it the
  // keyboard focus.
  x_.clear_focus();
  item.click("Activate");
  EXPECT_TRUE(eventually([&] { return x_.focused() == window; })) << x_.focused();
  x_.clear_focus();
  const std::vector<TrayItemClient::MenuEntry> menu = item.menu();
  item.choose(menu.at(2).id);
  EXPECT_TRUE(eventually([&] { return x_.focused() == window; })) << x_.focused();
  EXPECT_EQ(settings_windows().size(), 1u);
  // Quit is handled after the requests above, so what they did is done by the end.
  item.choose(menu.at(4).id);
  EXPECT_EQ(program_.wait_for_exit(), 0) << program_.output();
  EXPECT_EQ(count(kOpened), 1) << program_.output();
}

TEST_F(DesktopTray, QuitEndsTheProgramWithZero) {
  desktop_.start_watcher();
  start_program();
  const TrayItemClient item = registered_item();
  item.choose(item.menu().at(4).id);
  EXPECT_EQ(program_.wait_for_exit(), 0) << program_.output();
  EXPECT_TRUE(eventually([&] { return desktop_.registered_items().empty(); }));
}

TEST_F(DesktopTray, ClosingTheSettingsWindowEndsTheProgramWithZero) {
  desktop_.start_watcher();
  start_program();
  registered_item().click("Activate");
  x_.request_close(the_settings_window());
  EXPECT_EQ(program_.wait_for_exit(), 0) << program_.output();
}

// The second launch has a home of its own without config.json: it reads (and so
// creates) it before it hands over.
TEST_F(DesktopTray, SecondLaunchHandsOverWithZeroAndChangesNothingInTheFirst) {
  desktop_.start_watcher();
  start_program();
  const TrayItemClient item = registered_item();
  ASSERT_TRUE(ProgramUnderTest::wait_until_listening(port_));
  ASSERT_TRUE(program_.wait_for_output("No whisper model found.")) << program_.output();
  const std::string before = program_.output();

  const std::filesystem::path second_home = root() / "second";
  ProgramUnderTest second;
  desktop_.prepare(second);
  second.set_environment("HOME", (second_home / "home").string());
  second.set_environment("XDG_DATA_HOME", (second_home / "data").string());
  ASSERT_TRUE(second.launch());
  EXPECT_EQ(second.wait_for_exit(), 0) << second.output();
  EXPECT_THAT(second.output(), Not(HasSubstr(kStartLine)));
  EXPECT_TRUE(std::filesystem::exists(second_home / "data" / "quellvox" / "Quellvox Desktop" / "data" / "config.json"));

  // A round trip through the first instance's event loop, after which the hand-over has
  // been handled there.
  EXPECT_EQ(item.text_property("Title"), "Quellvox");
  EXPECT_TRUE(settings_windows().empty());
  EXPECT_EQ(desktop_.registered_items().size(), 1u);
  EXPECT_EQ(program_.output(), before);
}

TEST_F(DesktopTray, StartUpRegistersAutoStartBeforeTheTrayAndLogsTheStartLineOnce) {
  write_file(config_file(),
             "{\"port\": " + std::to_string(port_) +
                 ", \"active_model\": \"small\", \"hotkey\": \"Super+Shift+C\", \"language\": \"ko\", "
                 "\"auto_start\": true, \"gpu_device\": 0}");
  desktop_.start_watcher();
  start_program();
  registered_item();
  ASSERT_TRUE(ProgramUnderTest::wait_until_listening(port_));
  ASSERT_TRUE(program_.wait_for_output("No whisper model found.")) << program_.output();

  const std::string log = program_.output();
  const std::size_t auto_start = log.find("INFO quellvox_desktop::server: Auto-start enabled: ");
  const std::size_t started = log.find("INFO quellvox_desktop: Quellvox Desktop started on port " + std::to_string(port_));
  ASSERT_NE(auto_start, std::string::npos) << log;
  ASSERT_NE(started, std::string::npos) << log;
  EXPECT_LT(auto_start, started) << log;
  EXPECT_EQ(count(kStartLine), 1) << log;
  EXPECT_THAT(log, HasSubstr("INFO quellvox_desktop::server: Local server listening on 127.0.0.1:" +
                             std::to_string(port_)));
}

TEST_F(DesktopTray, ItemRegistersWhenAWatcherComesAfterTheProgram) {
  start_program();
  EXPECT_TRUE(desktop_.registered_items().empty());
  desktop_.start_watcher();
  const TrayItemClient item = registered_item();
  EXPECT_EQ(item.text_property("Title"), "Quellvox");
}

// A panel with only the XEmbed tray: the icon docks there, a left click opens the
// settings window, and a right click opens the same menu, chosen here by keyboard: the
// status line cannot be selected, so Down, Down reaches the quit item.
TEST_F(DesktopTray, WithoutAWatcherTheIconDocksInTheXembedTrayWithTheSameBehaviour) {
  desktop_.start_xembed_tray();
  start_program();
  const std::string icon = desktop_.docked_icon();

  // The icon takes clicks once GTK has seen it embedded, a moment after it docked; a
  // left click on an open window only brings it back, so clicking again is harmless.
  EXPECT_TRUE(eventually([&] {
    x_.click(icon, 1);
    return !settings_windows().empty();
  })) << program_.output();
  the_settings_window();
  ASSERT_TRUE(program_.wait_for_output(kOpened)) << program_.output();

  const std::size_t shown = x_.windows(program_.pid(), ".*").size();
  x_.click(icon, 3);
  ASSERT_TRUE(eventually([&] { return x_.windows(program_.pid(), ".*").size() > shown; })) << "no menu opened";
  x_.keys({"Down", "Down", "Return"});
  EXPECT_EQ(program_.wait_for_exit(), 0) << program_.output();
  EXPECT_EQ(count(kOpened), 1) << program_.output();
}

// A watcher that refuses the item leaves the icon to the XEmbed tray, as if there were
// no watcher, and says so.
TEST_F(DesktopTray, AWatcherThatRefusesTheItemIsWarnedOfAndTheIconDocksInTheXembedTray) {
  desktop_.start_refusing_watcher();
  desktop_.start_xembed_tray();
  start_program();
  ASSERT_TRUE(program_.wait_for_output("WARN quellvox_desktop::tray: Failed to register the tray icon with the "
                                       "StatusNotifierWatcher: This panel shows no items of this program\n"))
      << program_.output();
  x_.click(drawn_xembed_icon(), 1);
  the_settings_window();
  EXPECT_TRUE(desktop_.registered_items().empty());
}

// The program started by users in whatever locale they have, or in none, as a container
// image starts it: its texts reach the panel and the X server whole, both in
// _NET_WM_NAME, which is UTF-8, and in WM_NAME, which Xlib converts from the locale's
// character set and which is all that older window managers and xdotool read.
struct LocaleCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> variables;
  bool installed;
};

void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

class DesktopLocale : public DesktopFixture, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(DesktopLocale, TheTrayMenuAndTheWindowTitleKeepTheirKoreanTexts) {
  program_.clear_locale();
  for (const auto& [name, value] : GetParam().variables) program_.set_environment(name, value);
  desktop_.start_watcher();
  start_program();
  const TrayItemClient item = registered_item();
  EXPECT_EQ(menu_without_ids(item), kMenu);

  item.click("Activate");
  const std::string window = the_settings_window();
  EXPECT_EQ(x_.property(window, "_NET_WM_NAME"), std::string("_NET_WM_NAME(UTF8_STRING) = \"") + kTitle + "\"");
  const std::string wm_name = x_.property(window, "WM_NAME");
  EXPECT_THAT(wm_name, StartsWith("WM_NAME("));
  EXPECT_THAT(wm_name, EndsWith(std::string(") = \"") + kTitle + "\""));
  // The program's own warning, once; the web view's process keeps the user's environment
  // and may print GTK's warning of its own beside it.
  EXPECT_EQ(count("WARN quellvox_desktop: Locale not supported by C library; using the C locale with UTF-8 "
                  "characters\n"),
            GetParam().installed ? 0 : 1)
      << program_.output();
}

INSTANTIATE_TEST_SUITE_P(
    Locales, DesktopLocale,
    ::testing::Values(LocaleCase{"NoneSet", {}, true},
                      LocaleCase{"LangC", {{"LANG", "C"}}, true},
                      LocaleCase{"LcAllPosixOverAUtf8Lang", {{"LANG", "C.UTF-8"}, {"LC_ALL", "POSIX"}}, true},
                      LocaleCase{"NotInstalled", {{"LANG", "xx_XX.UTF-8"}}, false},
                      LocaleCase{"Utf8", {{"LANG", "C.UTF-8"}}, true}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return info.param.name; });

class DesktopStart : public TempHome {};

TEST_F(DesktopStart, WithoutADisplayEndsWith101AndSaysWhy) {
  ProgramUnderTest program;
  program.set_environment("DISPLAY", std::nullopt);
  program.set_environment("WAYLAND_DISPLAY", std::nullopt);
  ASSERT_TRUE(program.launch());
  EXPECT_EQ(program.wait_for_exit(), 101);
  EXPECT_THAT(program.output(), HasSubstr("error running Quellvox Desktop: cannot open display"));
  EXPECT_THAT(program.output(), Not(HasSubstr(kStartLine)));
}

// With no session bus there is no single-instance guard: each launch runs in full. Both
// run on the suite's display, with the session bus address that leads nowhere.
TEST_F(DesktopStart, WithoutASessionBusEveryLaunchRunsInFull) {
  ProgramUnderTest first;
  ProgramUnderTest second;
  const std::uint16_t first_port = ProgramUnderTest::free_port();
  write_file(config_file(), ProgramUnderTest::config_with_port(first_port));
  ASSERT_TRUE(first.start()) << first.output();
  ASSERT_TRUE(ProgramUnderTest::wait_until_listening(first_port)) << first.output();

  const std::uint16_t second_port = ProgramUnderTest::free_port();
  write_file(config_file(), ProgramUnderTest::config_with_port(second_port));
  ASSERT_TRUE(second.start()) << second.output();
  ASSERT_TRUE(ProgramUnderTest::wait_until_listening(second_port)) << second.output();
  EXPECT_EQ(first.stop(), 0) << first.output();
  EXPECT_EQ(second.stop(), 0) << second.output();
}

}  // namespace
}  // namespace quellvox::testing
