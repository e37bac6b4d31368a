/*
 * Drives one StatusNotifierItem over a GDBus connection, from its bus name and object path. Every
 * request goes through call(), which blocks and throws the method name with the D-Bus error on
 * failure. Properties come through org.freedesktop.DBus.Properties.Get. menu() and choose() first
 * read the Menu property for the dbusmenu object path and then call GetLayout or Event on it.
 */
#include "desktop/tray_item_client.h"

#include <stdexcept>

namespace quellvox::testing {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// The fallback is returned when the key is absent or its value is not a string; a found string is
// borrowed from properties and copied on return.
std::string text_of(GVariant* properties, const char* key, const char* fallback) {
  const char* text = nullptr;
  return g_variant_lookup(properties, key, "&s", &text) ? text : fallback;
}

}  // namespace

TrayItemClient::TrayItemClient(GDBusConnection* bus, const std::string& item) : bus_(bus) {
  // Example: ":1.42/StatusNotifierItem" gives the name ":1.42" and the path "/StatusNotifierItem",
  // which keeps its slash. An item with no slash makes the second substr throw std::out_of_range.
  const std::size_t slash = item.find('/');
  name_ = item.substr(0, slash);
  path_ = item.substr(slash);
}

GVariant* TrayItemClient::call(const char* path, const char* interface, const char* method,
                               GVariant* parameters) const {
  GError* error = nullptr;
  // The floating parameters are consumed by the call; with no reply type given, any reply is
  // accepted.
  GVariant* reply = g_dbus_connection_call_sync(bus_, name_.c_str(), path, interface, method, parameters, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error(std::string(method) + " failed: " + message);
  }
  return reply;
}

GVariant* TrayItemClient::property(const char* name) const {
  GVariant* reply = call(path_.c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kItemInterface, name));
  GVariant* value = nullptr;
  // The reply is (v), so the value is unwrapped from it; the caller owns the value.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

std::string TrayItemClient::text_property(const char* name) const {
  GVariant* value = property(name);
  // Object paths are accepted as well, because Menu is of type o; any other type gives "".
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                             g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                         ? g_variant_get_string(value, nullptr)
                         : "";
  g_variant_unref(value);
  return text;
}

void TrayItemClient::click(const char* method) const {
  g_variant_unref(call(path_.c_str(), kItemInterface, method, g_variant_new("(ii)", 0, 0)));
}

std::vector<TrayItemClient::MenuEntry> TrayItemClient::menu() const {
  const std::string menu_path = text_property("Menu");
  GVariant* reply = call(menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  GVariant* root = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  std::vector<MenuEntry> entries;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry entry;
    GVariant* properties = nullptr;
    // The null pointer for the children array skips the grandchildren.
    g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
    entry.type = text_of(properties, "type", "standard");
    entry.label = text_of(properties, "label", "");
    gboolean enabled = TRUE;
    // When the entry gives no enabled property it stays enabled.
    if (g_variant_lookup(properties, "enabled", "b", &enabled)) entry.enabled = enabled;
    entries.push_back(entry);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return entries;
}

void TrayItemClient::choose(std::int32_t id) const {
  const std::string menu_path = text_property("Menu");
  // Event gets the entry's id, the event "clicked", an int32 0 as its data and a timestamp of 0.
  g_variant_unref(call(menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u)));
}

}  // namespace quellvox::testing
