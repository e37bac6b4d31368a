/*
 * Reads this process's or another process's memory figures from the Linux /proc status file, in
 * KiB. Writing 5 to clear_refs resets the peak that VmHWM reports to the current resident size.
 */
#include "stt_memory.h"

#include <fstream>
#include <string>

namespace quellvox::bench {

namespace {

// Returns the first number after the "Field:" prefix. stoll skips the leading whitespace and stops
// at " kB", so "VmRSS:   123456 kB" gives 123456. Returns -1 when the file cannot be opened or has
// no such field.
std::int64_t status_field_kib(const std::string& field, const std::string& process = "self") {
  std::ifstream status("/proc/" + process + "/status");
  const std::string prefix = field + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(prefix)) return std::stoll(line.substr(prefix.size()));
  }
  return -1;
}

}  // namespace

std::int64_t resident_kib() { return status_field_kib("VmRSS"); }
std::int64_t peak_resident_kib() { return status_field_kib("VmHWM"); }
std::int64_t resident_kib_of(int pid) { return status_field_kib("VmRSS", std::to_string(pid)); }

void reset_peak_resident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

}  // namespace quellvox::bench
