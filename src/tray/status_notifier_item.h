#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tray/tray_icon_event.h"

namespace quellvox::tray {

// A tray icon as a StatusNotifierItem on the session bus: the object, a well-known name
// of its own and, whenever a StatusNotifierWatcher is on the bus, its registration
// there. `watcher_present` hears each time the watcher appears (true) or goes (false),
// so that a panel without one can be served another way.
class StatusNotifierItem {
 public:
  struct Look {
    std::string id;
    std::string title;
    std::string tooltip;
    std::int32_t icon_width = 0;
    std::int32_t icon_height = 0;
    std::vector<std::uint8_t> icon_argb32;
  };

  StatusNotifierItem(GDBusConnection* connection, Look look, std::function<void(TrayIconEvent)> on_event,
                     std::function<void(bool)> watcher_present);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // The com.canonical.dbusmenu object the panel shows as the item's menu.
  void set_menu(std::string object_path);
  // True: the panel opens the menu on a left click too; false: a left click is Activate.
  void set_item_is_menu(bool item_is_menu);

 private:
  static void on_method_call(GDBusConnection*, const char* sender, const char* path, const char* interface,
                             const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                   const char* property, GError** error, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char* name, const char* owner, gpointer self);
  static void on_registered(GObject* connection, GAsyncResult* result, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char* name, gpointer self);
  void cancel_registration();

  GVariant* icon_pixmaps() const;

  GDBusConnection* connection_;
  Look look_;
  std::function<void(TrayIconEvent)> on_event_;
  std::function<void(bool)> watcher_present_;
  std::string bus_name_;
  std::string menu_path_ = "/NO_DBUSMENU";
  bool item_is_menu_ = true;
  unsigned object_id_ = 0;
  unsigned name_id_ = 0;
  unsigned watch_id_ = 0;
  GCancellable* registration_ = nullptr;  // the registration call waiting for its reply
};

}  // namespace quellvox::tray
