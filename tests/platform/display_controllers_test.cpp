// The sysfs reader, given a fake tree and a small PCI ID database of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/display_controllers.h"
#include "support/temp_home.h"

namespace quellvox::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A PCI ID database of the test's own: a vendor line starts at column zero, each device line is
// indented by a tab under its vendor, and '#' lines are comments; so vendor 8086 with device 3e92
// reads as "Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]".
constexpr const char* kIds =
    "# a few entries of the PCI ID database\n"
    "8086  Intel Corporation\n"
    "\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
    "10de  NVIDIA Corporation\n"
    "\t2684  AD102 [GeForce RTX 4090]\n"
    "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
    "\t73ff  Navi 23 [Radeon RX 6600/6600 XT/6600M]\n";

// Builds a sysfs tree in the temporary home, so what is found depends only on the devices each
// test adds and not on the machine running it.
class FakeSysfs : public testing::TempHome {
 protected:
  std::filesystem::path sysfs() const { return root() / "sys"; }
  std::filesystem::path ids() const { return root() / "pci.ids"; }

  // A device folder with the given attribute files, each written as sysfs does, with a
  // line feed.
  void add_device(const std::string& address, const std::map<std::string, std::string>& attributes) const {
    for (const auto& [file, value] : attributes) {
      // Each attribute is its own file under bus/pci/devices/<address>; the expected memory
      // "8573157376" has no line feed, so the reader trims it.
      write_file(sysfs() / "bus/pci/devices" / address / file, value + "\n");
    }
  }

  // Both roots are passed, unlike the last test, which leaves out the database to get the
  // system's.
  std::vector<DisplayController> read() const { return read_display_controllers(sysfs(), ids()); }
};

TEST_F(FakeSysfs, ListsDisplayControllersInAddressOrderWithTheirDriverMemory) {
  write_file(ids(), kIds);
  // Added out of address order; only PCI class 0x03 devices (0x030000, 0x030200, 0x038000) are
  // expected back, while the audio device 0x040300 and the bridge 0x060400 are dropped.
  add_device("0000:03:00.0", {{"class", "0x030000"}, {"vendor", "0x1002"}, {"device", "0x73ff"},
                              {"mem_info_vram_total", "8573157376"}});
  add_device("0000:00:1f.3", {{"class", "0x040300"}, {"vendor", "0x8086"}, {"device", "0xa348"}});
  add_device("0000:01:00.0", {{"class", "0x030200"}, {"vendor", "0x10de"}, {"device", "0x2684"}});
  // The subsystem identifiers do not change the name, which is still vendor plus device.
  add_device("0000:00:02.0", {{"class", "0x038000"}, {"vendor", "0x8086"}, {"device", "0x3e92"},
                              {"subsystem_vendor", "0x1028"}, {"subsystem_device", "0x0869"}});
  add_device("0000:00:01.0", {{"class", "0x060400"}, {"vendor", "0x8086"}, {"device", "0x1901"}});

  // Sorted by address: 00:02.0, 01:00.0, then 03:00.0; only the AMD device has
  // mem_info_vram_total, so the others carry an empty memory string.
  EXPECT_THAT(read(), ElementsAre(DisplayController{"Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]", ""},
                                  DisplayController{"NVIDIA Corporation AD102 [GeForce RTX 4090]", ""},
                                  DisplayController{"Advanced Micro Devices, Inc. [AMD/ATI] Navi 23 [Radeon RX "
                                                    "6600/6600 XT/6600M]",
                                                    "8573157376"}));
}

// A device missing from the database keeps its vendor's name, as "Intel Corporation Device 1234";
// an unknown vendor gives "Device abcd:00ef", the hex digits without their 0x.
TEST_F(FakeSysfs, NamesUnknownIdentifiersByNumberAsLspciDoes) {
  write_file(ids(), kIds);
  add_device("0000:00:02.0", {{"class", "0x030000"}, {"vendor", "0x8086"}, {"device", "0x1234"}});
  add_device("0000:00:03.0", {{"class", "0x030000"}, {"vendor", "0xabcd"}, {"device", "0x00ef"}});

  EXPECT_THAT(read(), ElementsAre(Field(&DisplayController::name, "Intel Corporation Device 1234"),
                                  Field(&DisplayController::name, "Device abcd:00ef")));
}

// A class that is not hex, a missing vendor file and trailing letters after the digits each drop
// the device rather than naming it by number.
TEST_F(FakeSysfs, SkipsDevicesWhoseIdentifiersDoNotRead) {
  write_file(ids(), kIds);
  add_device("0000:00:02.0", {{"class", "display"}, {"vendor", "0x8086"}, {"device", "0x3e92"}});
  add_device("0000:00:03.0", {{"class", "0x030000"}, {"device", "0x3e92"}});
  add_device("0000:00:04.0", {{"class", "0x030000"}, {"vendor", "0x8086"}, {"device", "0x3e92zz"}});

  EXPECT_THAT(read(), IsEmpty());
}

// The sysfs folder exists but has no bus/pci/devices: an empty list, not a failure.
TEST_F(FakeSysfs, ListsNothingWithoutAPciBus) {
  std::filesystem::create_directories(sysfs());
  EXPECT_THAT(read(), IsEmpty());
}

// Passes only on a host whose PCI ID database lists vendor 8086.
TEST_F(FakeSysfs, NamesFromTheSystemDatabaseByDefault) {
  add_device("0000:00:02.0", {{"class", "0x030000"}, {"vendor", "0x8086"}, {"device", "0x3e92"}});
  EXPECT_THAT(read_display_controllers(sysfs()),
              ElementsAre(Field(&DisplayController::name, StartsWith("Intel Corporation "))));
}

}  // namespace
}  // namespace quellvox::platform
