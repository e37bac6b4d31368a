/*
 * Centres an outer box in a work area by halving the leftover space in integers.
 */
#include "tray/window_placement.h"

namespace quellvox::tray {

Point centred_in(const Rectangle& work_area, int width, int height) {
  // Example: for a work area at x 0 that is 1920 wide and a window 562 wide, x = 0 + 1358/2 = 679.
  return {work_area.x + (work_area.width - width) / 2, work_area.y + (work_area.height - height) / 2};
}

}  // namespace quellvox::tray
