#include "main/desktop_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "log/log.h"
#include "main/update_settings.h"
#include "platform/child_process.h"
#include "platform/user_locale.h"
#include "tray/rgba_pixbuf.h"
#include "tray/tray_icon.h"

namespace quellvox::app {
namespace {

// Everything the running application holds. It lives until the process ends: the
// process exits from inside run(), and nothing of it is torn down first.
struct RunningApp {
  RunningApp(AppBuilder made, app_context::AppContext built) : builder(std::move(made)), context(std::move(built)) {}

  AppBuilder builder;
  app_context::AppContext context;
  std::unique_ptr<tray::TrayIcon> tray;
  std::optional<UpdateSettings> update_settings;
  tray::AppHandle handle;
};

std::string display_error() {
  const char* name = g_getenv("DISPLAY");
  return name != nullptr ? std::string("cannot open display: ") + name : "cannot open display";
}

// Only the instance that owns the application's bus name starts up (or every instance,
// when there is no session bus). The application is held while the tray icon lives,
// so it runs with no window open.
void on_startup(GApplication* application, gpointer data) {
  auto* app = static_cast<RunningApp*>(data);
  g_application_hold(application);
  app->tray = std::make_unique<tray::TrayIcon>(g_application_get_dbus_connection(application), app->context.tray,
                                               app->context.identifier);
  app->handle.tray = app->tray.get();
}

// The instance's own launch comes here too, as a local command line; a later launch's
// arrives from the bus and goes to the single-instance callback.
int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  if (!g_application_command_line_get_is_remote(command_line)) return 0;
  auto* app = static_cast<RunningApp*>(data);
  int count = 0;
  gchar** arguments = g_application_command_line_get_arguments(command_line, &count);
  std::vector<std::string> handed_over(arguments, arguments + count);
  g_strfreev(arguments);
  const char* folder = g_application_command_line_get_cwd(command_line);
  if (app->builder.on_second_instance) {
    app->builder.on_second_instance(std::move(handed_over), folder != nullptr ? folder : "");
  }
  return 0;
}

gboolean run_setup(gpointer data) {
  auto* app = static_cast<RunningApp*>(data);
  if (app->builder.setup) app->builder.setup(app->handle);
  return G_SOURCE_REMOVE;
}

gboolean on_stop_signal(gpointer application) {
  g_application_quit(G_APPLICATION(application));
  return G_SOURCE_CONTINUE;
}

}  // namespace

Error run(AppBuilder builder, app_context::AppContext context, int argc, char** argv) {
  // The program sets the locale itself instead of GTK, so that the C locale gets a
  // UTF-8 character type for the program's texts.
  if (Status locale = platform::use_user_locale(); !locale) log::warn(log::target::kApp, "{}", locale.message());
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) return Error{display_error()};

  auto app = std::make_unique<RunningApp>(std::move(builder), std::move(context));
  GtkApplication* application =
      gtk_application_new(app->context.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  app->handle.application = application;
  app->handle.context = &app->context;
  g_signal_connect(application, "startup", G_CALLBACK(on_startup), app.get());
  g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), app.get());

  GError* failure = nullptr;
  if (!g_application_register(G_APPLICATION(application), nullptr, &failure)) {
    Error error{failure->message};
    g_error_free(failure);
    g_object_unref(application);
    return error;
  }
  if (g_application_get_is_remote(G_APPLICATION(application))) {
    // Hands the command line and working folder to the running instance and ends with
    // the status it answers (0).
    const int status = g_application_run(G_APPLICATION(application), argc, argv);
    g_object_unref(application);
    app.reset();
    std::exit(status);
  }

  if (app->builder.update_facility) {
    Result<UpdateSettings> settings = update_settings(app->context);
    if (!settings) {
      g_object_unref(application);
      return std::move(settings).error();
    }
    app->update_settings = std::move(settings).value();
  }
  GdkPixbuf* icon = tray::pixbuf_from_rgba(app->context.default_window_icon);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);

  g_idle_add_full(G_PRIORITY_HIGH, run_setup, app.release(), nullptr);
  g_unix_signal_add(SIGTERM, on_stop_signal, application);
  g_unix_signal_add(SIGINT, on_stop_signal, application);
  const int status = g_application_run(G_APPLICATION(application), argc, argv);
  // The server and the engine are not shut down one by one: the process ends with them.
  // A tool it still waits for would not: it goes first.
  platform::end_running_processes();
  std::fflush(stdout);
  std::_Exit(status);
}

}  // namespace quellvox::app
