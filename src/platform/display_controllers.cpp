#include "platform/display_controllers.h"

extern "C" {
#include <pci/pci.h>
}

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

namespace quellvox::platform {
namespace {

constexpr unsigned kDisplayClass = 0x03;

// The first line of a sysfs attribute, without its line feed; empty when unreadable.
std::string read_attribute(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// A hexadecimal attribute such as "0x030000"; absent when it does not read.
std::optional<unsigned> read_hex_attribute(const std::filesystem::path& file) {
  std::string text = read_attribute(file);
  std::string_view digits = text;
  if (digits.starts_with("0x")) digits.remove_prefix(2);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return value;
}

// libpci reports through these; with no access method set up, they only ever see an
// out-of-memory failure, after which it expects no return.
void ignore_message(char*, ...) {}
// Spelled as libpci spells its callback type, which clang counts as part of the type.
__attribute__((noreturn)) void fail_on_error(char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  std::abort();
}

struct PciAccessDeleter {
  void operator()(pci_access* access) const { pci_cleanup(access); }
};
using PciAccess = std::unique_ptr<pci_access, PciAccessDeleter>;

// A libpci handle used only for name look-ups: it is never initialised for device
// access, which would end the process on a machine without any access method.
PciAccess open_name_database(const std::optional<std::filesystem::path>& id_file) {
  PciAccess access(pci_alloc());
  access->error = fail_on_error;
  access->warning = ignore_message;
  access->debug = ignore_message;
  if (id_file) pci_set_name_list_path(access.get(), strdup(id_file->c_str()), 1);
  return access;
}

// Names from the ID database alone: udev's hardware database, which lspci also asks for
// identifiers the file lacks, is left out, as libpci never frees its udev handle.
std::string device_name(pci_access* access, unsigned vendor, unsigned device) {
  std::array<char, 1024> name{};
  const char* found = pci_lookup_name(access, name.data(), static_cast<int>(name.size()),
                                      PCI_LOOKUP_VENDOR | PCI_LOOKUP_DEVICE | PCI_LOOKUP_NO_HWDB, vendor, device);
  return found != nullptr ? std::string(found) : std::string();
}

std::vector<std::filesystem::path> device_folders(const std::filesystem::path& sysfs_root) {
  std::vector<std::filesystem::path> folders;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(sysfs_root / "bus/pci/devices", error)) {
    folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

}  // namespace

std::vector<DisplayController> read_display_controllers(const std::filesystem::path& sysfs_root,
                                                        const std::optional<std::filesystem::path>& id_file) {
  std::vector<DisplayController> controllers;
  PciAccess names;
  for (const std::filesystem::path& folder : device_folders(sysfs_root)) {
    const std::optional<unsigned> device_class = read_hex_attribute(folder / "class");
    if (!device_class || (*device_class >> 16) != kDisplayClass) continue;
    const std::optional<unsigned> vendor = read_hex_attribute(folder / "vendor");
    const std::optional<unsigned> device = read_hex_attribute(folder / "device");
    if (!vendor || !device) continue;
    if (!names) names = open_name_database(id_file);
    controllers.push_back({device_name(names.get(), *vendor, *device), read_attribute(folder / "mem_info_vram_total")});
  }
  return controllers;
}

}  // namespace quellvox::platform
