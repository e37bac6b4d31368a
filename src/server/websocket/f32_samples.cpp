#include "server/websocket/f32_samples.h"

#include <bit>

namespace quellvox::server {

std::vector<float> decode_f32_samples(std::span<const std::uint8_t> payload) {
  std::vector<float> samples(payload.size() / 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::uint8_t* bytes = payload.data() + 4 * i;
    const std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                               static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    samples[i] = std::bit_cast<float>(bits);
  }
  return samples;
}

}  // namespace quellvox::server
