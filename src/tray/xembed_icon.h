#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "tray/tray_icon_event.h"

namespace quellvox::tray {

// A tray icon through the XEmbed system tray, for panels without a StatusNotifierWatcher:
// GTK's status icon. Button presses and releases on it reach `on_event`; `on_menu`
// hears when the platform would open the menu (a right-button press).
class XembedIcon {
 public:
  XembedIcon(GdkPixbuf* image, const std::string& tooltip, std::function<void(TrayIconEvent)> on_event,
             std::function<void()> on_menu);
  ~XembedIcon();
  XembedIcon(const XembedIcon&) = delete;
  XembedIcon& operator=(const XembedIcon&) = delete;

  void set_visible(bool visible);

 private:
  static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static void on_popup_menu(GtkStatusIcon*, unsigned button, unsigned time, gpointer self);

  GObject* icon_;  // the GtkStatusIcon, kept as a plain object to keep its deprecated type local
  std::function<void(TrayIconEvent)> on_event_;
  std::function<void()> on_menu_;
};

}  // namespace quellvox::tray
