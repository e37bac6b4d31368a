#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quellvox::server {

// The samples of one binary frame: each 4 bytes, least significant first, are one
// IEEE-754 float; the 1 to 3 bytes at the end that fill no sample are dropped.
std::vector<float> decode_f32_samples(std::span<const std::uint8_t> payload);

}  // namespace quellvox::server
