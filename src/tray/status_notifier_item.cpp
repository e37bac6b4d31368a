/*
 * Serves a tray icon over D-Bus as a StatusNotifierItem. The constructor registers the object at a
 * fixed path with a vtable that answers property reads from the Look and turns click methods into
 * TrayIconEvents. It also takes a per-process bus name and starts watching for the watcher's name.
 * Each time the watcher appears, a RegisterStatusNotifierItem call goes out under a fresh
 * cancellable, and its reply, or the watcher vanishing, is reported through watcher_present. The
 * cancellable in registration_ is the only state the callbacks share, and the destructor cancels
 * it before giving up the name and the object.
 */
#include "tray/status_notifier_item.h"

#include <unistd.h>

#include <utility>

#include <fmt/format.h>

#include "log/log.h"

namespace quellvox::tray {
namespace {

// Every instance registers at this same path; only the bus name is sent to the watcher, and hosts
// find the object at this path under that name.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// The watcher's well-known name is also the interface name of its registration call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Every property is read-only, so the vtable below has no set_property entry.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Parsed on the first call and kept for the rest of the program; the XML declares one interface,
// so index 0 is that interface.
GDBusInterfaceInfo* item_interface() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node->interfaces[0];
}

// An empty a(iiay) array for the pixmap properties the item does not supply; each call returns a
// new floating value that the caller hands on.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The host reports clicks as methods; each is the release of that button.
const std::pair<const char*, TrayIconEvent::Button> kClickMethods[] = {
    {"Activate", TrayIconEvent::Button::Left},
    {"ContextMenu", TrayIconEvent::Button::Right},
    {"SecondaryActivate", TrayIconEvent::Button::Middle},
};

}  // namespace

// The connection is referenced for the object's lifetime. The bus name carries the process id, so
// for process 4321 it is org.kde.StatusNotifierItem-4321-1, and two running copies take different
// names.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, Look look,
                                       std::function<void(TrayIconEvent)> on_event,
                                       std::function<void(bool)> watcher_present)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      look_(std::move(look)),
      on_event_(std::move(on_event)),
      watcher_present_(std::move(watcher_present)),
      bus_name_(fmt::format("org.kde.StatusNotifierItem-{}-1", getpid())) {
  // Static because GDBus keeps this pointer while the object stays registered; `this` is the user
  // data that each callback casts back.
  static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
  object_id_ = g_dbus_connection_register_object(connection_, kItemPath, item_interface(), &vtable, this, nullptr,
                                                 nullptr);
  // Ownership is requested with no callbacks, so acquiring or losing the name is not tracked.
  name_id_ = g_bus_own_name_on_connection(connection_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                          nullptr, nullptr, nullptr);
  // The watch reports from the main loop after this call returns: on_watcher_appeared if the
  // watcher is on the bus, otherwise on_watcher_vanished, which tells the owner to serve the icon
  // another way.
  watch_id_ = g_bus_watch_name_on_connection(connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             on_watcher_appeared, on_watcher_vanished, this, nullptr);
}

// Watching stops first so that no appear callback can start a new registration. Any pending
// registration is then cancelled, so on_registered sees CANCELLED and does not touch this object.
StatusNotifierItem::~StatusNotifierItem() {
  g_bus_unwatch_name(watch_id_);
  cancel_registration();
  g_bus_unown_name(name_id_);
  // A failed registration leaves object_id_ at 0, which is not passed on to unregister.
  if (object_id_ != 0) g_dbus_connection_unregister_object(connection_, object_id_);
  g_object_unref(connection_);
}

// This only stores the path: hosts read it through the Menu property on their next query, and no
// change signal is sent.
void StatusNotifierItem::set_menu(std::string object_path) { menu_path_ = std::move(object_path); }

// Stored like the menu path and read through ItemIsMenu on the host's next query.
void StatusNotifierItem::set_item_is_menu(bool item_is_menu) { item_is_menu_ = item_is_menu; }

// Scroll and any other method produce no event; every call gets an empty reply.
void StatusNotifierItem::on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                        GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // Only the three click methods in kClickMethods produce an event, and their x and y arguments
  // are ignored.
  for (const auto& [name, button] : kClickMethods) {
    if (g_strcmp0(method, name) == 0) {
      // A host click arrives only as a release (Up). TrayIcon pops its menu on a left Down, so a
      // left click through this path never opens the GTK popup.
      item->on_event_({TrayIconEvent::Kind::Click, button, TrayIconEvent::ButtonState::Up});
    }
  }
  // Answered once the click has been handled, so a caller that waits sees its effect.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Builds a one-element a(iiay) array holding the Look's width, height and ARGB32 bytes, so only
// one icon size is offered.
GVariant* StatusNotifierItem::icon_pixmaps() const {
  GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, look_.icon_argb32.data(),
                                               look_.icon_argb32.size(), 1);
  // The @ay slot takes the byte array built above, and the outer array takes in the floating
  // pixmap.
  GVariant* pixmap = g_variant_new("(ii@ay)", look_.icon_width, look_.icon_height, pixels);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
}

// Answers each property in the introspection from the Look and the two setters, with Category,
// Status and WindowId fixed. Any other name sets an UnknownProperty error and returns null.
GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                              const char* property, GError** error, gpointer self) {
  const auto* item = static_cast<const StatusNotifierItem*>(self);
  const std::string_view name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(item->look_.id.c_str());
  if (name == "Title") return g_variant_new_string(item->look_.title.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return item->icon_pixmaps();
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
  // The icon comes as pixels, so no icon is named and no theme folder is added.
  if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
      name == "AttentionMovieName" || name == "IconThemePath") {
    return g_variant_new_string("");
  }
  if (name == "ToolTip") {
    // Fields are icon name, icon pixmaps, title and body: no icon, the Look's tooltip text as the
    // title, and an empty body.
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), item->look_.tooltip.c_str(), "");
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(item->item_is_menu_);
  if (name == "Menu") return g_variant_new_object_path(item->menu_path_.c_str());
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
  return nullptr;
}

// The panel shows the item only once the watcher has taken it; until the reply comes,
// whatever showed the icon before stays.
void StatusNotifierItem::on_watcher_appeared(GDBusConnection* connection, const char*, const char*, gpointer self) {
  // A watcher that restarts appears again. Any registration still waiting on its previous owner is
  // cancelled first, so only the newest reply counts.
  auto* item = static_cast<StatusNotifierItem*>(self);
  item->cancel_registration();
  item->registration_ = g_cancellable_new();
  // -1 selects the default D-Bus timeout. The item pointer sent along with the call is used again
  // only if the call was not cancelled.
  g_dbus_connection_call(connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", item->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         item->registration_, on_registered, item);
}

// A watcher that refuses the item is as good as none: the panel will not show it.
void StatusNotifierItem::on_registered(GObject* connection, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  // On success the reply is non-null and error is null; on failure it is the other way round.
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
  // Cancelled: the watcher went, or the item is gone and `self` with it.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;
  }
  // Only past the cancel check is `self` known to still exist.
  auto* item = static_cast<StatusNotifierItem*>(self);
  // The call has finished, so its cancellable is dropped, and a later cancel_registration then
  // does nothing.
  g_clear_object(&item->registration_);
  if (reply != nullptr) {
    g_variant_unref(reply);
    // Accepted: the panel shows the item now, so the owner can hide any other icon.
    item->watcher_present_(true);
    return;
  }
  // Removes the remote error-name prefix so that the log shows the watcher's own message.
  g_dbus_error_strip_remote_error(error);
  log::warn(log::target::kTray, "Failed to register the tray icon with the StatusNotifierWatcher: {}",
            error->message);
  g_error_free(error);
  // Reported as absent so that the owner puts the icon elsewhere.
  item->watcher_present_(false);
}

// Cancels any pending registration, since its reply would come from a watcher that is gone, and
// reports absence. This also runs once at start when no watcher is on the bus.
void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  item->cancel_registration();
  item->watcher_present_(false);
}

// Does nothing when no call is pending. Otherwise it cancels the call, which makes on_registered
// return at its cancel check, and drops the reference so the next registration starts fresh.
void StatusNotifierItem::cancel_registration() {
  if (registration_ == nullptr) return;
  g_cancellable_cancel(registration_);
  g_object_unref(registration_);
  registration_ = nullptr;
}

}  // namespace quellvox::tray
