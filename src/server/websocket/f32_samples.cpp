#include "server/websocket/f32_samples.h"

#include <bit>

namespace quellvox::server {

bool decode_f32_samples(std::span<const std::uint8_t> payload, std::span<float> out) {
  // NaN and the infinities are the floats whose 8 exponent bits are all ones. Each
  // sample's test is folded into one word without a branch, so the loop stays a plain
  // copy that the compiler vectorises.
  constexpr std::uint32_t kExponent = 0x7F800000u;
  std::uint32_t not_finite = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t* bytes = payload.data() + 4 * i;
    const std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                               static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    not_finite |= static_cast<std::uint32_t>((bits & kExponent) == kExponent);
    out[i] = std::bit_cast<float>(bits);
  }
  return not_finite == 0;
}

}  // namespace quellvox::server
