#pragma once

#include <gdk/gdk.h>

namespace quellvox::tray {

// The widths of the frame a window manager puts around a window, in the window's own
// (logical) pixels.
struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// The frame the window manager will give `window`, a realized top-level window that is
// not mapped yet, asked for with _NET_REQUEST_FRAME_EXTENTS. None when no window
// manager runs, when it cannot answer that request or does not answer within two seconds,
// and off X11.
FrameExtents frame_extents_before_mapping(GdkWindow* window);

}  // namespace quellvox::tray
