#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "tray/tray_menu.h"

typedef struct _DbusmenuServer DbusmenuServer;

namespace quellvox::tray {

// A menu exported on the session bus as com.canonical.dbusmenu, the form in which a
// StatusNotifierItem's panel shows it. A chosen item reaches `on_chosen` with its id.
class DbusMenu {
 public:
  DbusMenu(std::string object_path, std::span<const MenuEntry> entries,
           std::function<void(std::string_view id)> on_chosen);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  const std::string& object_path() const { return object_path_; }

 private:
  std::string object_path_;
  std::function<void(std::string_view)> on_chosen_;
  DbusmenuServer* server_;
};

}  // namespace quellvox::tray
