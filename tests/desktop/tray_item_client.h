#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quellvox::testing {

// Drives a StatusNotifierItem over the session bus as a panel does: its properties,
// its click methods and its com.canonical.dbusmenu menu.
class TrayItemClient {
 public:
  // `item` as the watcher lists it: "bus-name/object-path".
  TrayItemClient(GDBusConnection* bus, const std::string& item);

  // The property's value (the caller unrefs it), or null when the item gives none.
  GVariant* property(const char* name) const;
  std::string text_property(const char* name) const;
  // Calls a click method, "Activate", "ContextMenu" or "SecondaryActivate", at 0,0.
  void click(const char* method) const;

  struct MenuEntry {
    std::int32_t id = 0;
    std::string type;  // "standard" or "separator"
    std::string label;
    bool enabled = true;
    bool operator==(const MenuEntry&) const = default;
  };
  // The top level of the item's menu, as GetLayout gives it.
  std::vector<MenuEntry> menu() const;
  // Chooses a menu entry, as a panel does when the user clicks it.
  void choose(std::int32_t id) const;

 private:
  GVariant* call(const char* path, const char* interface, const char* method, GVariant* parameters) const;

  GDBusConnection* bus_;
  std::string name_;
  std::string path_;
};

}  // namespace quellvox::testing
