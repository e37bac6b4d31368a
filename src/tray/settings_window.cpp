#include "tray/settings_window.h"

#include <string_view>

#include "log/log.h"
#include "tray/frame_extents.h"
#include "tray/present_window.h"
#include "tray/settings_web_view.h"
#include "tray/window_placement.h"

namespace quellvox::tray {
namespace {

// The window's unique name among the application's windows, kept as its X window role.
constexpr std::string_view kLabel = "settings";
constexpr const char* kTitle = "Quellvox — STT 설정";
constexpr int kWidth = 560;
constexpr int kHeight = 720;
constexpr int kMinimumWidth = 480;
constexpr int kMinimumHeight = 600;

GtkWindow* find_window(GtkApplication* application, std::string_view label) {
  for (GList* window = gtk_application_get_windows(application); window != nullptr; window = window->next) {
    const char* role = gtk_window_get_role(GTK_WINDOW(window->data));
    if (role != nullptr && role == label) return GTK_WINDOW(window->data);
  }
  return nullptr;
}

// The work area of the primary monitor (the first one when none is marked primary).
Rectangle primary_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

void on_destroy(GtkWidget*, gpointer app) { request_exit(*static_cast<const AppHandle*>(app)); }

// The outer size is centred, frame included: the window manager puts the frame's top
// left corner where the window is placed. Without a window manager there is no frame.
void place_centred(GtkWindow* window) {
  const FrameExtents frame = frame_extents_before_mapping(gtk_widget_get_window(GTK_WIDGET(window)));
  const Point corner = centred_in(primary_work_area(), kWidth + frame.left + frame.right,
                                  kHeight + frame.top + frame.bottom);
  gtk_window_move(window, corner.x, corner.y);
}

void create_window(const AppHandle& app) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_role(window, kLabel.data());
  gtk_window_set_title(window, kTitle);
  gtk_window_set_default_size(window, kWidth, kHeight);
  GdkGeometry minimum{};
  minimum.min_width = kMinimumWidth;
  minimum.min_height = kMinimumHeight;
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_widget_realize(GTK_WIDGET(window));
  place_centred(window);

  GtkWidget* page = new_settings_web_view(*app.context);
  gtk_container_add(GTK_CONTAINER(window), page);

  gtk_window_set_application(window, app.application);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), const_cast<AppHandle*>(&app));
  gtk_widget_show(page);
  present_window(window);
}

}  // namespace

void open_settings_window(const AppHandle& app) {
  if (GtkWindow* open = find_window(app.application, kLabel)) {
    gtk_window_deiconify(open);
    gtk_widget_show(GTK_WIDGET(open));
    present_window(open);
    return;
  }
  create_window(app);
  log::info(log::target::kTray, "Settings window opened");
}

}  // namespace quellvox::tray
