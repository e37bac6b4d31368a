/*
 * Checks two pure tray helpers: the byte reordering from RGBA to ARGB, and the top-left corner
 * that centres a window in a work area. The corner is checked over named, parameterised cases.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tray/argb_pixmap.h"
#include "tray/window_placement.h"

namespace quellvox::tray {
namespace {

TEST(Argb32FromRgba, EachPixelBecomesAlphaRedGreenBlue) {
  // Two pixels are used: each RGBA quartet's alpha moves to the front, so 11 22 33 44 becomes 44
  // 11 22 33.
  const std::vector<std::uint8_t> rgba{0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD};
  EXPECT_EQ(argb32_from_rgba(rgba), (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33, 0xDD, 0xAA, 0xBB, 0xCC}));
}

// work_area is x, y, width, height. For example, {0, 32, 1920, 1048} with a 560 by 720 window
// gives x = 0 + (1920 - 560) / 2 = 680 and y = 32 + (1048 - 720) / 2 = 196.
struct CentringCase {
  const char* name;
  Rectangle work_area;
  int width;
  int height;
  Point expected;
};

class CentredIn : public ::testing::TestWithParam<CentringCase> {};

TEST_P(CentredIn, SplitsTheDifferenceTruncatingTowardZero) {
  const CentringCase& c = GetParam();
  const Point corner = centred_in(c.work_area, c.width, c.height);
  EXPECT_EQ(corner.x, c.expected.x);
  EXPECT_EQ(corner.y, c.expected.y);
}

// In the odd case, (1281 - 560) / 2 = 721 / 2 truncates to 360. Each case's name becomes the test
// name suffix, so names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, CentredIn,
    ::testing::Values(
        CentringCase{"Fits", {0, 0, 1280, 1024}, 560, 720, {360, 152}},
        CentringCase{"PanelAtTheTopShiftsTheWorkArea", {0, 32, 1920, 1048}, 560, 720, {680, 196}},
        CentringCase{"SecondMonitorOffset", {1920, 0, 1280, 1024}, 560, 720, {2280, 152}},
        CentringCase{"OddDifferenceRoundsDown", {0, 0, 1281, 1025}, 560, 720, {360, 152}},
        // Larger than the work area: it overhangs equally, and -101 / 2 is -50, not -51.
        CentringCase{"OverhangsEvenly", {0, 0, 459, 600}, 560, 720, {-50, -60}}),
    [](const ::testing::TestParamInfo<CentringCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quellvox::tray
