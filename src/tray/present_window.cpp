#include "tray/present_window.h"

#include <gdk/gdkx.h>

#include <cstdint>

namespace quellvox::tray {
namespace {

// Openbox maps a new window of this program in front but leaves the focus where it was,
// even when the window's user time is later than the last input elsewhere; it grants a
// request for the focus with that time once the window is mapped.
gboolean focus_once_mapped(GtkWidget* window, GdkEvent*, gpointer time) {
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(focus_once_mapped), time);
  gdk_window_focus(gtk_widget_get_window(window), GPOINTER_TO_UINT(time));
  return FALSE;
}

}  // namespace

void present_window(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  std::uint32_t time = gtk_get_current_event_time();
  if (GDK_IS_X11_WINDOW(native)) {
    if (time == GDK_CURRENT_TIME) time = gdk_x11_get_server_time(native);
    if (!gtk_widget_get_mapped(GTK_WIDGET(window))) {
      // GTK gives a window its presentation time as the user time only when it
      // realizes it, and this one is realized already.
      gdk_x11_window_set_user_time(native, time);
      g_signal_connect(window, "map-event", G_CALLBACK(focus_once_mapped), GUINT_TO_POINTER(time));
    }
  }
  gtk_window_present_with_time(window, time);
}

}  // namespace quellvox::tray
