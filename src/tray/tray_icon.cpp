/*
 * Puts the two tray routes behind one icon. With a session bus it builds a StatusNotifierItem, and
 * the watcher's presence reports decide whether an XEmbed status icon is shown as well; without a
 * bus it goes straight to XEmbed. Both routes send icon events through icon_event, which may pop
 * up the GTK menu before passing the event on. Menu choices go through menu_event to the handler
 * set by on_menu_event. The popup and the D-Bus menu exist only after set_menu has run.
 */
#include "tray/tray_icon.h"

#include <utility>

#include "tray/argb_pixmap.h"
#include "tray/dbus_menu.h"
#include "tray/gtk_tray_menu.h"
#include "tray/rgba_pixbuf.h"
#include "tray/status_notifier_item.h"
#include "tray/xembed_icon.h"

namespace quellvox::tray {
namespace {

// Object path of the D-Bus menu that the item's Menu property points to.
constexpr const char* kMenuPath = "/MenuBar";

}  // namespace

// `entry` is kept by reference and read again when the XEmbed icon is first made, so the tray
// entry must outlive this icon.
TrayIcon::TrayIcon(GDBusConnection* connection, const app_context::TrayEntry& entry, std::string application_id)
    : id_(entry.id), entry_(entry), menu_on_left_click_(entry.menu_on_left_click) {
  if (connection == nullptr) {
    // With no bus, the XEmbed icon is made and shown at once, and item_ stays null, so the menu
    // and left-click setters reach only the GTK side.
    watcher_present(false);
    return;
  }
  // The item sends ARGB32 pixels, so the RGBA image is converted here; the XEmbed route reads the
  // RGBA image directly.
  StatusNotifierItem::Look look{
      .id = std::move(application_id),
      .title = entry.tooltip,
      .tooltip = entry.tooltip,
      .icon_width = static_cast<std::int32_t>(entry.image.width),
      .icon_height = static_cast<std::int32_t>(entry.image.height),
      .icon_argb32 = argb32_from_rgba(entry.image.pixels),
  };
  // The callbacks capture `this`; the item is owned by this object and goes with it.
  item_ = std::make_unique<StatusNotifierItem>(
      connection, std::move(look), [this](TrayIconEvent event) { icon_event(event); },
      [this](bool present) { watcher_present(present); });
  item_->set_item_is_menu(menu_on_left_click_);
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::set_menu(std::span<const MenuEntry> entries) {
  auto chosen = [this](std::string_view id) { menu_event(id); };
  if (item_) {
    // A second set_menu call replaces both menus. The D-Bus menu exists only alongside the item,
    // while the GTK menu is always made because both popup paths use it.
    dbus_menu_ = std::make_unique<DbusMenu>(kMenuPath, entries, chosen);
    item_->set_menu(dbus_menu_->object_path());
  }
  gtk_menu_ = std::make_unique<GtkTrayMenu>(entries, chosen);
}

void TrayIcon::set_menu_on_left_click(bool on) {
  menu_on_left_click_ = on;
  if (item_) item_->set_item_is_menu(on);
}

void TrayIcon::on_menu_event(std::function<void(std::string_view id)> handler) { menu_handler_ = std::move(handler); }

void TrayIcon::on_icon_event(std::function<void(TrayIconEvent)> handler) { icon_handler_ = std::move(handler); }

// Without a watcher the icon goes to the XEmbed tray, made on first need; while a
// watcher is there the panel shows the StatusNotifierItem instead.
void TrayIcon::watcher_present(bool present) {
  if (present) {
    // The XEmbed icon is hidden rather than destroyed, so it can come back if the watcher later
    // vanishes.
    if (xembed_) xembed_->set_visible(false);
    return;
  }
  if (!xembed_) {
    // The status icon keeps its own reference to the pixbuf, so this one is dropped once the icon
    // is built.
    GdkPixbuf* image = pixbuf_from_rgba(entry_.image);
    xembed_ = std::make_unique<XembedIcon>(
        image, entry_.tooltip, [this](TrayIconEvent event) { icon_event(event); }, [this] { pop_up_menu(); });
    g_object_unref(image);
  }
  xembed_->set_visible(true);
}

void TrayIcon::icon_event(TrayIconEvent event) {
  // The menu pops on the press, not the release. The event still reaches the handler afterwards,
  // so handlers see both the press and the release.
  const bool left_press = event.kind == TrayIconEvent::Kind::Click && event.button == TrayIconEvent::Button::Left &&
                          event.state == TrayIconEvent::ButtonState::Down;
  if (left_press && menu_on_left_click_) pop_up_menu();
  if (icon_handler_) icon_handler_(event);
}

void TrayIcon::menu_event(std::string_view id) {
  // Events that arrive before a handler is set are dropped.
  if (menu_handler_) menu_handler_(id);
}

void TrayIcon::pop_up_menu() {
  // Does nothing until set_menu has run.
  if (gtk_menu_) gtk_menu_->pop_up();
}

}  // namespace quellvox::tray
