#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quellvox::platform {

// One PCI display controller as the system describes it.
struct DisplayController {
  std::string name;         // vendor and device names, as lspci shows them
  std::string adapter_ram;  // bytes, as the driver reports them; empty when it does not

  bool operator==(const DisplayController&) const = default;
};

inline constexpr const char* kSysfsRoot = "/sys";

// The display controllers (PCI class 0x03) under `sysfs_root`/bus/pci/devices, in the
// order of their bus addresses, named from the PCI ID database: `id_file` when given,
// else the database libpci uses by default. A tree that cannot be read lists nothing.
std::vector<DisplayController> read_display_controllers(
    const std::filesystem::path& sysfs_root = kSysfsRoot,
    const std::optional<std::filesystem::path>& id_file = std::nullopt);

}  // namespace quellvox::platform
