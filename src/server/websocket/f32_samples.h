#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quellvox::server {

// The samples of one binary frame: each 4 bytes, least significant first, are one
// IEEE-754 float; the 1 to 3 bytes at the end that fill no sample are dropped.
constexpr std::size_t f32_sample_count(std::span<const std::uint8_t> payload) { return payload.size() / 4; }

// Writes the frame's samples to `out`, which holds f32_sample_count(payload) of them, and
// says whether every one is a finite number (none is NaN or infinite).
bool decode_f32_samples(std::span<const std::uint8_t> payload, std::span<float> out);

}  // namespace quellvox::server
