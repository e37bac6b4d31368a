// An XEmbed system tray for the tests, as a panel without StatusNotifierItem support
// has one: it owns the _NET_SYSTEM_TRAY_S0 selection, announces itself, and embeds each
// icon that asks to dock into a 64 x 64 window of its own at the top left of the
// screen. It prints "ready" when it owns the selection and "docked <window id>" for
// each icon, and runs until it is killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace {

constexpr long kRequestDock = 0;
constexpr long kEmbeddedNotify = 0;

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
  const Window tray = XCreateSimpleWindow(x, root, 0, 0, 64, 64, 0, 0, 0x303030);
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
