#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app_context.h"
#include "tray/tray_icon_event.h"
#include "tray/tray_menu.h"

namespace quellvox::tray {

class DbusMenu;
class GtkTrayMenu;
class StatusNotifierItem;
class XembedIcon;

// The application's tray icon, made from the context's tray entry. It is a
// StatusNotifierItem on the session bus while a StatusNotifierWatcher is there, and an
// XEmbed tray icon otherwise (no session bus, or a panel without the watcher).
class TrayIcon {
 public:
  // `connection` may be null: there is no session bus.
  TrayIcon(GDBusConnection* connection, const app_context::TrayEntry& entry, std::string application_id);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  const std::string& id() const { return id_; }

  void set_menu(std::span<const MenuEntry> entries);
  void set_menu_on_left_click(bool on);
  // The chosen menu item's id goes to `handler`.
  void on_menu_event(std::function<void(std::string_view id)> handler);
  // Pointer events on the icon go to `handler`.
  void on_icon_event(std::function<void(TrayIconEvent)> handler);

 private:
  void watcher_present(bool present);
  void icon_event(TrayIconEvent event);
  void menu_event(std::string_view id);
  void pop_up_menu();

  std::string id_;
  const app_context::TrayEntry& entry_;
  bool menu_on_left_click_;
  std::function<void(std::string_view)> menu_handler_;
  std::function<void(TrayIconEvent)> icon_handler_;
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<XembedIcon> xembed_;
  std::unique_ptr<DbusMenu> dbus_menu_;
  std::unique_ptr<GtkTrayMenu> gtk_menu_;
};

}  // namespace quellvox::tray
