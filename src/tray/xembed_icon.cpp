/*
 * Wraps a GtkStatusIcon for the XEmbed tray. The constructor connects the press, release and
 * popup-menu signals with the object as user data. on_button turns each button event into a
 * TrayIconEvent and passes it on, and on_popup_menu forwards the menu request. The destructor
 * disconnects all three handlers before dropping the icon, so no signal reaches a destroyed
 * object.
 */
#include "tray/xembed_icon.h"

#include <optional>
#include <utility>

namespace quellvox::tray {
namespace {

// Returns nothing for buttons other than the three mapped ones and for other event types, such as
// GDK_3BUTTON_PRESS.
std::optional<TrayIconEvent> icon_event(const GdkEventButton& event) {
  TrayIconEvent result;
  switch (event.button) {
    case GDK_BUTTON_PRIMARY: result.button = TrayIconEvent::Button::Left; break;
    case GDK_BUTTON_SECONDARY: result.button = TrayIconEvent::Button::Right; break;
    case GDK_BUTTON_MIDDLE: result.button = TrayIconEvent::Button::Middle; break;
    default: return std::nullopt;
  }
  switch (event.type) {
    case GDK_BUTTON_PRESS: result.state = TrayIconEvent::ButtonState::Down; break;
    case GDK_BUTTON_RELEASE: result.state = TrayIconEvent::ButtonState::Up; break;
    // A double press only changes the kind and keeps the default Up state; GDK still delivers the
    // ordinary presses and releases around it, and each of those is reported on its own.
    case GDK_2BUTTON_PRESS: result.kind = TrayIconEvent::Kind::DoubleClick; break;
    default: return std::nullopt;
  }
  return result;
}

}  // namespace

// GtkStatusIcon is deprecated in GTK 3 and gone from GTK 4; it is still the way to an
// XEmbed tray.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

XembedIcon::XembedIcon(GdkPixbuf* image, const std::string& tooltip, std::function<void(TrayIconEvent)> on_event,
                       std::function<void()> on_menu)
    : icon_(G_OBJECT(gtk_status_icon_new_from_pixbuf(image))),
      on_event_(std::move(on_event)),
      on_menu_(std::move(on_menu)) {
  GtkStatusIcon* icon = GTK_STATUS_ICON(icon_);
  gtk_status_icon_set_tooltip_text(icon, tooltip.c_str());
  gtk_status_icon_set_title(icon, tooltip.c_str());
  g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button), this);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(on_popup_menu), this);
}

XembedIcon::~XembedIcon() {
  g_signal_handlers_disconnect_by_data(icon_, this);
  g_object_unref(icon_);
}

// Hiding keeps the icon object and its handlers, so showing it again needs no rebuild.
void XembedIcon::set_visible(bool visible) { gtk_status_icon_set_visible(GTK_STATUS_ICON(icon_), visible); }

G_GNUC_END_IGNORE_DEPRECATIONS

// Returning false lets GTK go on with the press: a right-button press becomes "popup-menu".
gboolean XembedIcon::on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  // Unmapped events are dropped here rather than reported.
  if (const std::optional<TrayIconEvent> reported = icon_event(*event)) {
    static_cast<XembedIcon*>(self)->on_event_(*reported);
  }
  return FALSE;
}

void XembedIcon::on_popup_menu(GtkStatusIcon*, unsigned, unsigned, gpointer self) {
  // The popup's button and time are not passed on.
  static_cast<XembedIcon*>(self)->on_menu_();
}

}  // namespace quellvox::tray
