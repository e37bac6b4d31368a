// The parsing and classification rules of the NVIDIA query and of the
// video-controller listing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "stt/gpu_listing.h"
#include "stt/nvidia_gpu.h"
#include "support/temp_home.h"

namespace quellvox::stt {
namespace {

// One parse case. output is the raw text of the NVIDIA query, and expected is what
// parse_nvidia_smi_output should return, or nullopt when no line yields a device.
struct NvidiaCase {
  const char* label;
  std::string output;
  std::optional<NvidiaGpuInfo> expected;
};

// Lets gtest name a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const NvidiaCase& c, std::ostream* out) { *out << c.label; }

// Builds an expected entry whose third field is true only for a nonzero memory value, so the cases
// that parse to 0 expect it false; the fourth field is always true.
NvidiaGpuInfo gpu(const std::string& name, std::uint32_t vram_mb) { return {name, vram_mb, vram_mb != 0, true}; }

class NvidiaOutput : public ::testing::TestWithParam<NvidiaCase> {};

// Only the first line that parses counts, as the two_gpus_first_wins case shows.
TEST_P(NvidiaOutput, GivesTheFirstLinesDevice) {
  EXPECT_EQ(parse_nvidia_smi_output(GetParam().output), GetParam().expected);
}

// The name and memory are split on ", " and each piece is trimmed, including Unicode spaces.
// Memory is read as an unsigned 32-bit number with an optional plus sign; anything else gives 0
// but keeps the line. For example, 4294967296 (2^32) gives 0, while 4294967295 is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, NvidiaOutput,
    ::testing::Values(
        NvidiaCase{"one_gpu", "GPU A, 8192\n", gpu("GPU A", 8192)},
        NvidiaCase{"two_gpus_first_wins", "GPU A, 8192\r\nGPU B, 4096\r\n", gpu("GPU A", 8192)},
        NvidiaCase{"memory_not_a_number", "GPU A, [N/A]\n", gpu("GPU A", 0)},
        NvidiaCase{"no_comma_space", "GPU A\n", std::nullopt},
        NvidiaCase{"comma_without_space", "GPU A,8192\n", std::nullopt},
        NvidiaCase{"third_piece_ignored", "GPU A, 8192, 3\n", gpu("GPU A", 8192)},
        NvidiaCase{"blank_lines_first", "\n\r\n  \nGPU A, 8192\n", gpu("GPU A", 8192)},
        NvidiaCase{"plus_sign", "GPU A, +8192", gpu("GPU A", 8192)},
        NvidiaCase{"minus_sign", "GPU A, -1", gpu("GPU A", 0)},
        NvidiaCase{"above_32_bits", "GPU A, 4294967296", gpu("GPU A", 0)},
        NvidiaCase{"largest_32_bits", "GPU A, 4294967295", gpu("GPU A", 4294967295u)},
        NvidiaCase{"empty_memory", "GPU A, , 3", gpu("GPU A", 0)},
        NvidiaCase{"comma_space_at_the_end_trimmed_away", "GPU A, \n", std::nullopt},
        NvidiaCase{"pieces_trimmed_unicode", "\u3000 GPU A\u00a0, \t8192\u2003\n", gpu("GPU A", 8192)},
        NvidiaCase{"invalid_utf8_replaced", "GPU \xff, 8192", gpu("GPU \uFFFD", 8192)},
        NvidiaCase{"empty", "", std::nullopt},
        NvidiaCase{"white_space_only", " \r\n\t\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// One listing case: listing is the "name|bytes" text and expected is the numbered, classified
// device list.
struct ListingCase {
  const char* label;
  std::string listing;
  std::vector<GpuDevice> expected;
};

void PrintTo(const ListingCase& c, std::ostream* out) { *out << c.label; }

// The single entry returned when neither the listing nor the sysfs tree gives a usable display
// controller.
const GpuDevice kCpuOnly{0, "CPU (no GPU detected)", 0, "cpu"};

class VideoControllerListing : public ::testing::TestWithParam<ListingCase> {};

// Indices count only the lines that produced a device, so skipped lines leave no gaps.
TEST_P(VideoControllerListing, ClassifiesAndNumbersTheDevices) {
  EXPECT_THAT(gpus_from_listing(GetParam().listing), ::testing::ElementsAreArray(GetParam().expected));
}

// Memory is given in bytes and becomes MB by dividing by 1048576. For example, 4293918720 gives
// 4095 and 25757220864 gives 24564. 2^52 bytes is 2^32 MB, which wraps to 0, and a value above 64
// bits also gives 0. Name fragments are matched case-sensitively, so "intel arc" counts as
// discrete.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoControllerListing,
    ::testing::Values(
        ListingCase{"intel_uhd", "Intel(R) UHD Graphics|1073741824\r\n", {{0, "Intel(R) UHD Graphics", 1024, "integrated"}}},
        ListingCase{"amd_radeon_tm", "AMD Radeon(TM) Graphics|536870912", {{0, "AMD Radeon(TM) Graphics", 512, "integrated"}}},
        ListingCase{"amd_discrete", "AMD Radeon RX 6600|4293918720", {{0, "AMD Radeon RX 6600", 4095, "discrete"}}},
        ListingCase{"radeon_7", "AMD Radeon 780M Graphics|2147483648", {{0, "AMD Radeon 780M Graphics", 2048, "integrated"}}},
        ListingCase{"fragments_case_sensitive", "intel arc|0", {{0, "intel arc", 0, "discrete"}}},
        ListingCase{"each_fragment",
                    "Vega 8|0\nXe UHD|0\nIris Xe|0\nRadeon(TM) 760M|0\nNVIDIA GeForce RTX 4090|25757220864\n",
                    {{0, "Vega 8", 0, "integrated"},
                     {1, "Xe UHD", 0, "integrated"},
                     {2, "Iris Xe", 0, "integrated"},
                     {3, "Radeon(TM) 760M", 0, "integrated"},
                     {4, "NVIDIA GeForce RTX 4090", 24564, "discrete"}}},
        ListingCase{"no_memory_value", "Basic Display Adapter|", {{0, "Basic Display Adapter", 0, "discrete"}}},
        ListingCase{"skipped_lines_take_no_index",
                    "GPU A|1048576\nno separator\n\n   \nGPU B|2097152\n",
                    {{0, "GPU A", 1, "discrete"}, {1, "GPU B", 2, "discrete"}}},
        ListingCase{"pieces_trimmed_and_third_ignored", "  GPU A \t| 1048576 |extra\n", {{0, "GPU A", 1, "discrete"}}},
        ListingCase{"memory_above_64_bits", "GPU A|18446744073709551616", {{0, "GPU A", 0, "discrete"}}},
        ListingCase{"memory_2_pow_52_wraps", "GPU A|4503599627370496", {{0, "GPU A", 0, "discrete"}}},
        ListingCase{"memory_plus_sign", "GPU A|+1048576", {{0, "GPU A", 1, "discrete"}}},
        ListingCase{"memory_negative", "GPU A|-1048576", {{0, "GPU A", 0, "discrete"}}},
        ListingCase{"empty_name", "|1048576", {{0, "", 1, "discrete"}}},
        ListingCase{"nothing", "", {kCpuOnly}},
        ListingCase{"nothing_usable", "garbage\n\n", {kCpuOnly}}),
    [](const auto& info) { return std::string(info.param.label); });

// Builds the text that gpus_from_listing parses: one "name|memory" line per controller, each
// ending in a newline. An empty memory string stays an empty field, and no controllers give an
// empty string.
TEST(VideoControllerListingText, HasOneLinePerControllerWithItsMemoryOrNothing) {
  EXPECT_EQ(video_controller_listing({{"GPU A", "1048576"}, {"GPU B", ""}}), "GPU A|1048576\nGPU B|\n");
  EXPECT_EQ(video_controller_listing({}), "");
}

// The keys come out in alphabetical order. The second check shows that the largest 32-bit memory
// value survives as an unsigned number.
TEST(SerializeGpuDevice, WritesExactlyTheFourKeys) {
  EXPECT_EQ(serialize_gpu_device({3, "GPU A", 4095, "discrete"}).dump(),
            R"({"device_type":"discrete","index":3,"name":"GPU A","vram_mb":4095})");
  EXPECT_EQ(serialize_gpu_device({0, "x", 4294967295u, "cpu"})["vram_mb"].get<std::uint64_t>(), 4294967295u);
}

// Each test gets a temporary root under which it builds a fake sysfs tree.
class ListGpusFromSysfs : public testing::TempHome {};

// PCI class 0x030000 marks a display controller, and the vendor and device IDs give the name. An
// unknown device ID falls back to "Device 0001". mem_info_vram_total is in bytes, so 8573157376
// becomes 8176 MB; the Intel device has no such file.
TEST_F(ListGpusFromSysfs, ClassifiesTheDisplayControllersOfTheTree) {
  const std::filesystem::path devices = root() / "sys/bus/pci/devices";
  write_file(devices / "0000:00:02.0/class", "0x030000\n");
  write_file(devices / "0000:00:02.0/vendor", "0x8086\n");
  write_file(devices / "0000:00:02.0/device", "0x3e92\n");
  write_file(devices / "0000:03:00.0/class", "0x030000\n");
  write_file(devices / "0000:03:00.0/vendor", "0x1002\n");
  write_file(devices / "0000:03:00.0/device", "0x0001\n");
  write_file(devices / "0000:03:00.0/mem_info_vram_total", "8573157376\n");

  const std::vector<GpuDevice> gpus = list_gpus(root() / "sys");
  ASSERT_EQ(gpus.size(), 2u);
  EXPECT_THAT(gpus[0].name, ::testing::StartsWith("Intel Corporation "));
  EXPECT_EQ(gpus[0].device_type, "integrated");
  EXPECT_EQ(gpus[1], (GpuDevice{1, "Advanced Micro Devices, Inc. [AMD/ATI] Device 0001", 8176, "discrete"}));
}

// A tree that has only a non-display PCI class, or no sysfs tree at all, gives the CPU entry.
TEST_F(ListGpusFromSysfs, GivesTheCpuEntryForATreeWithoutDisplayControllers) {
  write_file(root() / "sys/bus/pci/devices/0000:00:1f.3/class", "0x040300\n");
  EXPECT_THAT(list_gpus(root() / "sys"), ::testing::ElementsAre(kCpuOnly));
  EXPECT_THAT(list_gpus(root() / "no-sysfs"), ::testing::ElementsAre(kCpuOnly));
}

}  // namespace
}  // namespace quellvox::stt
