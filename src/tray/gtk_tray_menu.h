#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <span>
#include <string_view>

#include "tray/tray_menu.h"

namespace quellvox::tray {

// The tray menu as a GTK popup menu, for the XEmbed tray, where the program opens the
// menu itself. A chosen item reaches `on_chosen` with its id.
class GtkTrayMenu {
 public:
  GtkTrayMenu(std::span<const MenuEntry> entries, std::function<void(std::string_view id)> on_chosen);
  ~GtkTrayMenu();
  GtkTrayMenu(const GtkTrayMenu&) = delete;
  GtkTrayMenu& operator=(const GtkTrayMenu&) = delete;

  // Opens the menu at the pointer.
  void pop_up();

 private:
  std::function<void(std::string_view)> on_chosen_;
  GtkWidget* menu_;
};

}  // namespace quellvox::tray
