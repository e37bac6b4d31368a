#pragma once

#include <cstdint>

namespace quellvox::bench {

// Resident set size of this process now, and its peak since start or the last reset, in KiB.
std::int64_t resident_kib();
std::int64_t peak_resident_kib();
// Starts a new peak measurement from the current resident size.
void reset_peak_resident();

}  // namespace quellvox::bench
