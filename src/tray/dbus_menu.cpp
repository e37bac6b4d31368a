/*
 * Builds a dbusmenu server at the given object path, with one child item under the root for each
 * MenuEntry, and routes item activations back to on_chosen. Each item holds its own copy of its
 * entry id as object data. On activation that id is read back and passed to the on_chosen_ stored
 * in the DbusMenu. Each handler keeps the address of on_chosen_, and the class can be neither
 * copied nor moved, so that address stays valid while the server lives.
 */
#include "tray/dbus_menu.h"

#include <libdbusmenu-glib/dbusmenu-glib.h>

#include <utility>

namespace quellvox::tray {
namespace {

constexpr const char* kEntryId = "quellvox-entry-id";

DbusmenuMenuitem* menu_item(const MenuEntry& entry) {
  DbusmenuMenuitem* item = dbusmenu_menuitem_new();
  if (entry.kind == MenuEntry::Kind::Separator) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    return item;
  }
  dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, std::string(entry.text).c_str());
  dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
  // The id is copied with g_strndup because it is a view, which need not be NUL-terminated or
  // outlive the entry. g_free releases the copy with the item.
  g_object_set_data_full(G_OBJECT(item), kEntryId, g_strndup(entry.id.data(), entry.id.size()), g_free);
  return item;
}

void on_item_activated(DbusmenuMenuitem* item, unsigned, gpointer on_chosen) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kEntryId));
  (*static_cast<std::function<void(std::string_view)>*>(on_chosen))(id);
}

}  // namespace

DbusMenu::DbusMenu(std::string object_path, std::span<const MenuEntry> entries,
                   std::function<void(std::string_view id)> on_chosen)
    : object_path_(std::move(object_path)),
      on_chosen_(std::move(on_chosen)),
      server_(dbusmenu_server_new(object_path_.c_str())) {
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const MenuEntry& entry : entries) {
    DbusmenuMenuitem* item = menu_item(entry);
    if (entry.kind == MenuEntry::Kind::Item) {
      // Separators get no handler, since they can never be chosen.
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated), &on_chosen_);
    }
    dbusmenu_menuitem_child_append(root, item);
    // Drops the reference from dbusmenu_menuitem_new; from here the root keeps the item. The root
    // is released the same way after it is handed to the server.
    g_object_unref(item);
  }
  dbusmenu_server_set_root(server_, root);
  g_object_unref(root);
}

// The server goes first, so no activation can reach on_chosen_ once the members start being
// destroyed.
DbusMenu::~DbusMenu() { g_object_unref(server_); }

}  // namespace quellvox::tray
