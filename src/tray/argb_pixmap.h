#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quellvox::tray {

// RGBA pixels (4 bytes each: red, green, blue, alpha) as the ARGB32 pixels of a
// StatusNotifierItem icon: each pixel one 32-bit value in network byte order, so the
// bytes go alpha, red, green, blue.
std::vector<std::uint8_t> argb32_from_rgba(std::span<const std::uint8_t> rgba);

}  // namespace quellvox::tray
