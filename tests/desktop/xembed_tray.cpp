// An XEmbed system tray for the tests, as a panel without StatusNotifierItem support
// has one: it owns the _NET_SYSTEM_TRAY_S0 selection, announces itself, and embeds each
// icon that asks to dock into a 64 x 64 window of its own at the top left of the
// screen. Like a panel, that window is a dock that keeps the top 64 pixel rows of the
// screen to itself, so under a window manager the work area starts below it. It prints "ready" when it owns the selection and "docked <window id>" for
// each icon, and runs until it is killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace {

constexpr long kRequestDock = 0;
constexpr long kEmbeddedNotify = 0;
constexpr int kSize = 64;

void set_cardinals(Display* x, Window window, const char* name, Atom type, const long* values, int count) {
  XChangeProperty(x, window, XInternAtom(x, name, False), type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values), count);
}

// A dock at the top left, placed where it asks to be, that reserves the screen's top rows.
void make_panel(Display* x, Window window) {
  const long dock = static_cast<long>(XInternAtom(x, "_NET_WM_WINDOW_TYPE_DOCK", False));
  set_cardinals(x, window, "_NET_WM_WINDOW_TYPE", XA_ATOM, &dock, 1);
  const long strut[12] = {0, 0, kSize, 0, 0, 0, 0, 0, 0, kSize - 1, 0, 0};
  set_cardinals(x, window, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL, strut, 12);
  set_cardinals(x, window, "_NET_WM_STRUT", XA_CARDINAL, strut, 4);
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.width = kSize;
  hints.height = kSize;
  XSetWMNormalHints(x, window, &hints);
}

void send_embedded_notify(Display* x, Window icon, Window tray) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = icon;
  event.xclient.message_type = XInternAtom(x, "_XEMBED", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = kEmbeddedNotify;
  event.xclient.data.l[3] = static_cast<long>(tray);
  event.xclient.data.l[4] = 0;
  XSendEvent(x, icon, False, NoEventMask, &event);
}

}  // namespace

int main() {
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    std::fputs("cannot open the display\n", stderr);
    return 1;
  }
  const Window root = DefaultRootWindow(x);
  const Window tray = XCreateSimpleWindow(x, root, 0, 0, kSize, kSize, 0, 0, 0x303030);
  make_panel(x, tray);
  XMapWindow(x, tray);
  const Atom selection = XInternAtom(x, "_NET_SYSTEM_TRAY_S0", False);
  const Atom opcode = XInternAtom(x, "_NET_SYSTEM_TRAY_OPCODE", False);
  XSetSelectionOwner(x, selection, tray, CurrentTime);
  if (XGetSelectionOwner(x, selection) != tray) {
    std::fputs("the tray selection is taken\n", stderr);
    return 1;
  }
  XEvent manager{};
  manager.xclient.type = ClientMessage;
  manager.xclient.window = root;
  manager.xclient.message_type = XInternAtom(x, "MANAGER", False);
  manager.xclient.format = 32;
  manager.xclient.data.l[0] = CurrentTime;
  manager.xclient.data.l[1] = static_cast<long>(selection);
  manager.xclient.data.l[2] = static_cast<long>(tray);
  XSendEvent(x, root, False, StructureNotifyMask, &manager);
  XFlush(x);
  std::puts("ready");
  std::fflush(stdout);

  for (;;) {
    XEvent event;
    XNextEvent(x, &event);
    if (event.type != ClientMessage || event.xclient.message_type != opcode) continue;
    if (event.xclient.data.l[1] != kRequestDock) continue;
    const auto icon = static_cast<Window>(event.xclient.data.l[2]);
    XReparentWindow(x, icon, tray, 0, 0);
    XMapWindow(x, icon);
    send_embedded_notify(x, icon, tray);
    XFlush(x);
    std::printf("docked %lu\n", icon);
    std::fflush(stdout);
  }
}
