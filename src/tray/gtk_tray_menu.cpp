/*
 * Builds a GTK popup menu with one menu item per MenuEntry and calls on_chosen with an item's id
 * when that item is activated. Each item carries a copy of its id as object data. Its handler
 * keeps the address of on_chosen_, which stays fixed because the class can be neither copied nor
 * moved. The menu belongs to the GtkTrayMenu from construction to destruction.
 */
#include "tray/gtk_tray_menu.h"

#include <string>
#include <utility>

namespace quellvox::tray {
namespace {

constexpr const char* kEntryId = "quellvox-entry-id";

void on_activate(GtkMenuItem* item, gpointer on_chosen) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kEntryId));
  (*static_cast<std::function<void(std::string_view)>*>(on_chosen))(id);
}

}  // namespace

GtkTrayMenu::GtkTrayMenu(std::span<const MenuEntry> entries, std::function<void(std::string_view id)> on_chosen)
    : on_chosen_(std::move(on_chosen)), menu_(GTK_WIDGET(g_object_ref_sink(gtk_menu_new()))) {
  for (const MenuEntry& entry : entries) {
    GtkWidget* item = nullptr;
    if (entry.kind == MenuEntry::Kind::Separator) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(std::string(entry.text).c_str());
      gtk_widget_set_sensitive(item, entry.enabled);
      g_object_set_data_full(G_OBJECT(item), kEntryId, g_strndup(entry.id.data(), entry.id.size()), g_free);
      // Only real items get a handler and an id; separators have neither.
      g_signal_connect(item, "activate", G_CALLBACK(on_activate), &on_chosen_);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  }
  gtk_widget_show_all(menu_);
}

GtkTrayMenu::~GtkTrayMenu() {
  // Destroying the menu first makes GTK let go of it; the unref then drops the reference taken in
  // the constructor.
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

void GtkTrayMenu::pop_up() { gtk_menu_popup_at_pointer(GTK_MENU(menu_), nullptr); }

}  // namespace quellvox::tray
