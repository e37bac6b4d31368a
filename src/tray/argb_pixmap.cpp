/*
 * Reorders each 4-byte RGBA pixel into alpha, red, green, blue byte order. Bytes left over after
 * the last whole pixel are dropped, so 10 bytes give 8.
 */
#include "tray/argb_pixmap.h"

namespace quellvox::tray {

std::vector<std::uint8_t> argb32_from_rgba(std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> argb;
  argb.reserve(rgba.size() / 4 * 4);
  for (std::size_t pixel = 0; pixel + 4 <= rgba.size(); pixel += 4) {
    argb.push_back(rgba[pixel + 3]);
    argb.push_back(rgba[pixel]);
    argb.push_back(rgba[pixel + 1]);
    argb.push_back(rgba[pixel + 2]);
  }
  return argb;
}

}  // namespace quellvox::tray
