// The settings window under a real window manager: Debian's openbox, which frames its
// windows and gives the focus to a new window, or to one brought back, only when it is
// presented with a user time later than the last input elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "desktop/desktop_fixture.h"
#include "support/eventually.h"

namespace quellvox::testing {
namespace {

constexpr const char* kOpened = "INFO quellvox_desktop::tray: Settings window opened";

class UnderWindowManager : public DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    desktop_.start_window_manager(root() / "openbox");
  }
};

// The ways a user asks for the settings window: through a panel that shows the
// StatusNotifierItem (the requests come over D-Bus) or through the XEmbed tray (the
// requests are the program's own X events).
enum class Way { Activate, MenuItemOverDbus, XembedLeftClick, XembedMenuItem };

struct FocusCase {
  const char* name;
  Way way;
};

void PrintTo(const FocusCase& c, std::ostream* out) { *out << c.name; }

class SettingsWindowFocus : public UnderWindowManager, public ::testing::WithParamInterface<FocusCase> {
 protected:
  bool through_xembed() const { return GetParam().way == Way::XembedLeftClick || GetParam().way == Way::XembedMenuItem; }

  void start_tray_and_program() {
    if (through_xembed()) {
      desktop_.start_xembed_tray();
      start_program();
      icon_ = drawn_xembed_icon();
    } else {
      desktop_.start_watcher();
      start_program();
      item_.emplace(registered_item());
    }
  }

  // The menu's status line cannot be selected, so Down goes to the settings item.
  void ask_for_the_window() {
    switch (GetParam().way) {
      case Way::Activate: item_->click("Activate"); break;
      case Way::MenuItemOverDbus: item_->choose(item_->menu().at(2).id); break;
      case Way::XembedLeftClick: x_.click(icon_, 1); break;
      case Way::XembedMenuItem: {
        const std::size_t shown = x_.windows(program_.pid(), ".*").size();
        x_.click(icon_, 3);
        ASSERT_TRUE(eventually([&] { return x_.windows(program_.pid(), ".*").size() > shown; })) << "no menu opened";
        x_.keys({"Down", "Return"});
        break;
      }
    }
  }

  std::optional<TrayItemClient> item_;
  std::string icon_;
};

TEST_P(SettingsWindowFocus, ANewWindowOneBroughtBackAndOneRestoredTakeTheFocusFromAnotherProgram) {
  start_tray_and_program();
  const std::string other = other_window();
  ASSERT_TRUE(click_into(other)) << "active: " << x_.active_window();

  ask_for_the_window();
  const std::string window = the_settings_window();
  EXPECT_TRUE(eventually([&] { return has_focus(window); }))
      << "the new window " << window << " is not focused; active: " << x_.active_window();

  ASSERT_TRUE(click_into(other)) << "active: " << x_.active_window();
  ask_for_the_window();
  EXPECT_TRUE(eventually([&] { return has_focus(window); }))
      << "the window brought back " << window << " is not focused; active: " << x_.active_window();

  x_.minimise(window);
  ASSERT_TRUE(eventually([&] { return settings_windows().empty(); })) << "the window is not minimised";
  ask_for_the_window();
  EXPECT_TRUE(eventually([&] { return has_focus(window); }))
      << "the window restored " << window << " is not focused; active: " << x_.active_window();
  EXPECT_EQ(settings_windows().size(), 1u);
  ASSERT_TRUE(program_.wait_for_output(kOpened)) << program_.output();
  EXPECT_EQ(count(kOpened), 1) << program_.output();
}

INSTANTIATE_TEST_SUITE_P(Ways, SettingsWindowFocus,
                         ::testing::Values(FocusCase{"Activate", Way::Activate},
                                           FocusCase{"MenuItemOverDbus", Way::MenuItemOverDbus},
                                           FocusCase{"XembedLeftClick", Way::XembedLeftClick},
                                           FocusCase{"XembedMenuItem", Way::XembedMenuItem}),
                         [](const ::testing::TestParamInfo<FocusCase>& info) { return info.param.name; });

// The tests' XEmbed tray is a panel along the top, so the work area starts below it.
TEST_F(UnderWindowManager, TheWindowWithItsFrameIsCentredInTheWorkArea) {
  desktop_.start_xembed_tray();
  start_program();
  x_.click(drawn_xembed_icon(), 1);
  const std::string window = the_settings_window();

  const std::vector<long> area = x_.numbers(XDesktop::kRoot, "_NET_WORKAREA");
  ASSERT_GE(area.size(), 4u);
  ASSERT_EQ(area[1], 64) << "the panel keeps the top rows";
  const std::vector<long> frame = x_.numbers(window, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
  ASSERT_EQ(frame.size(), 4u);
  ASSERT_GT(frame[2], frame[3]) << "openbox gives the window a title bar";

  const WindowGeometry content = x_.geometry(window);
  EXPECT_EQ(content.width, 560);
  EXPECT_EQ(content.height, 720);
  const long outer_width = content.width + frame[0] + frame[1];
  const long outer_height = content.height + frame[2] + frame[3];
  EXPECT_EQ(content.x - frame[0], area[0] + (area[2] - outer_width) / 2);
  EXPECT_EQ(content.y - frame[2], area[1] + (area[3] - outer_height) / 2);

  // The page drawn inside the frame, where a page that did not load stays one colour.
  const std::filesystem::path shot = std::filesystem::path(QUELLVOX_SCREENSHOT_DIR) / "openbox-settings-window.png";
  EXPECT_TRUE(eventually([&] { return x_.screenshot(shot) && XDesktop::colours(shot, content) > 16; }))
      << "the window stays blank; see " << shot;
}

}  // namespace
}  // namespace quellvox::testing
