#pragma once

#include <cstdint>

namespace quellvox::bench {

// Resident set size of this process now, and its peak since start or the last reset, in KiB.
std::int64_t resident_kib();
std::int64_t peak_resident_kib();
// Resident set size of another process now, in KiB; -1 when it cannot be read.
std::int64_t resident_kib_of(int pid);
// Starts a new peak measurement from the current resident size.
void reset_peak_resident();

}  // namespace quellvox::bench
