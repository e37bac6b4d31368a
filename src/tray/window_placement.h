#pragma once

namespace quellvox::tray {

struct Rectangle {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Point {
  int x = 0;
  int y = 0;
};

// Where a window of the given outer size goes to sit in the middle of a work area:
// the halves of the differences truncated toward zero, so a window larger than the
// work area overhangs it by the same amount on both sides.
Point centred_in(const Rectangle& work_area, int width, int height);

}  // namespace quellvox::tray
