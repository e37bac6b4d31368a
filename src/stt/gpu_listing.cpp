/*
 * Builds the device list clients see. Display controllers read from sysfs are first flattened into
 * "name|bytes" text lines. Those lines are then parsed back, numbered, converted to MiB and
 * classified by name fragments. An empty result becomes a single CPU entry.
 */
#include "stt/gpu_listing.h"

#include <array>
#include <cstdint>

#include "stt/tool_output.h"
#include "common/utf8.h"

namespace quellvox::stt {
namespace {

// Names that mark a device built into the processor, tested in this order.
constexpr std::array<std::string_view, 7> kIntegratedFragments = {
    "Intel", "AMD Radeon(TM)", "Vega", "UHD", "Iris", "Radeon 7", "Radeon(TM) 7"};

// The first fragment found anywhere in the name decides the type, and a name with no fragment is
// "discrete". For example, "Intel(R) UHD Graphics" matches "Intel" before "UHD" is tried.
std::string device_type_of(std::string_view name) {
  for (std::string_view fragment : kIntegratedFragments) {
    if (name.find(fragment) != std::string_view::npos) return "integrated";
  }
  return "discrete";
}

// Bytes to MiB, keeping the low 32 bits of the result.
std::uint32_t mebibytes(std::string_view bytes) {
  // A memory field that read_decimal rejects, such as an empty one, gives 0. Shifting right by 20
  // divides by 1048576, so 8589934592 bytes gives 8192.
  const std::optional<std::uint64_t> count = read_decimal<std::uint64_t>(bytes);
  return count ? static_cast<std::uint32_t>(*count >> 20) : 0;
}

}  // namespace

std::string video_controller_listing(const std::vector<platform::DisplayController>& controllers) {
  std::string listing;
  for (const platform::DisplayController& controller : controllers) {
    listing += controller.name + "|" + controller.adapter_ram + "\n";
  }
  return listing;
}

std::vector<GpuDevice> gpus_from_listing(std::string_view listing) {
  const std::string text = utf8::decode_lossy(listing);
  std::vector<GpuDevice> devices;
  for (std::string_view line : output_lines(text)) {
    line = utf8::trim_white_space(line);
    if (line.empty()) continue;
    const std::optional<LeadingPieces> pieces = leading_pieces(line, "|");
    if (!pieces) continue;
    const std::string name(utf8::trim_white_space(pieces->first));
    // The index is the number of devices kept so far, so skipped lines leave no gaps in the
    // numbering.
    devices.push_back({static_cast<std::int32_t>(devices.size()), name, mebibytes(utf8::trim_white_space(pieces->second)),
                       device_type_of(name)});
  }
  if (devices.empty()) devices.push_back({0, "CPU (no GPU detected)", 0, "cpu"});
  return devices;
}

std::vector<GpuDevice> list_gpus(const std::filesystem::path& sysfs_root) {
  return gpus_from_listing(video_controller_listing(platform::read_display_controllers(sysfs_root)));
}

}  // namespace quellvox::stt
