#pragma once

#include <gtk/gtk.h>

namespace quellvox::tray {

// Shows `window` (realized, mapped or not) in front with the input focus, in answer to
// the user's request being handled. Window managers give the focus only to a window
// presented with a user time later than the last input elsewhere, so it is presented
// with the time of that request: the time of the GDK event being handled (a click or
// key on the XEmbed icon or its menu). A request over D-Bus has no X time to go by
// (Activate carries none, and Qt panels stamp a menu event with the clock's seconds),
// so it gets the X server's time now, which is when it arrived.
void present_window(GtkWindow* window);

}  // namespace quellvox::tray
