/*
 * Asks an X11 window manager how wide a frame it will put around a window that is not mapped yet.
 * frame_extents_before_mapping sends _NET_REQUEST_FRAME_EXTENTS to the root window and flushes it.
 * wait_for_change then takes from the X queue only the PropertyNotify that gives that window a new
 * _NET_FRAME_EXTENTS, polling the connection until a two-second deadline. read_extents reads the
 * four values, and the result is divided by the window's scale factor into logical pixels. Any
 * step that fails, times out or finds no X11 or no support gives all-zero extents.
 */
#include "tray/frame_extents.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <poll.h>

#include <chrono>

namespace quellvox::tray {
namespace {

// How long the window manager has to answer; it answers at once unless it is stuck.
constexpr std::chrono::seconds kAnswerTime{2};

struct AwaitedProperty {
  Window window;
  Atom property;
};

// Predicate for XCheckIfEvent: matches only a new value of the awaited property on the awaited
// window; a deleted property does not count.
Bool is_awaited_change(Display*, XEvent* event, XPointer awaited) {
  const auto* wanted = reinterpret_cast<const AwaitedProperty*>(awaited);
  return event->type == PropertyNotify && event->xproperty.window == wanted->window &&
         event->xproperty.atom == wanted->property && event->xproperty.state == PropertyNewValue;
}

// Takes only the awaited event from the queue; GDK still gets every other one.
bool wait_for_change(Display* x, AwaitedProperty awaited) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
  XEvent event;
  // XCheckIfEvent does not block. When nothing matches, poll waits for more data on the
  // connection, but no longer than the time left, and the queue is checked again.
  while (!XCheckIfEvent(x, &event, is_awaited_change, reinterpret_cast<XPointer>(&awaited))) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is truncated to whole milliseconds, so less than one millisecond remaining
    // also ends the wait.
    if (left.count() <= 0) return false;
    pollfd connection{ConnectionNumber(x), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left.count()));
  }
  return true;
}

// _NET_FRAME_EXTENTS: left, right, top, bottom, in device pixels.
bool read_extents(Display* x, Window window, Atom property, long (&extents)[4]) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Asks for 4 items of 32 bits from offset 0, of type CARDINAL, without deleting the property.
  const int status = XGetWindowProperty(x, window, property, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                                        &after, &data);
  const bool complete = status == Success && type == XA_CARDINAL && format == 32 && count == 4;
  if (complete) {
    // Xlib returns format-32 property data as an array of long, whatever the size of long.
    const auto* values = reinterpret_cast<const long*>(data);
    for (int side = 0; side < 4; ++side) extents[side] = values[side];
  }
  // The data is freed even when the reply is rejected, since Xlib may still have allocated it.
  if (data != nullptr) XFree(data);
  return complete;
}

}  // namespace

FrameExtents frame_extents_before_mapping(GdkWindow* window) {
  if (!GDK_IS_X11_WINDOW(window)) return {};
  GdkScreen* screen = gdk_window_get_screen(window);
  if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"))) {
    return {};
  }
  GdkDisplay* display = gdk_window_get_display(window);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const Window xid = GDK_WINDOW_XID(window);
  const Atom property = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");

  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = xid;
  request.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
  request.xclient.format = 32;
  // Following EWMH, the request goes to the root window with the substructure masks, which the
  // window manager selects on the root to receive such requests.
  XSendEvent(x, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(x);

  long extents[4] = {};
  if (!wait_for_change(x, {xid, property}) || !read_extents(x, xid, property, extents)) return {};
  // Example: extents 2, 2, 56, 2 at scale 2 give 1, 1, 28, 1. Integer division rounds odd device
  // widths down.
  const int scale = gdk_window_get_scale_factor(window);
  return {static_cast<int>(extents[0]) / scale, static_cast<int>(extents[1]) / scale,
          static_cast<int>(extents[2]) / scale, static_cast<int>(extents[3]) / scale};
}

}  // namespace quellvox::tray
