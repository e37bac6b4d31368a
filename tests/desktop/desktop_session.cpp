/*
 * Starts and ends a private desktop for one test. The constructor starts Xvfb and a session
 * dbus-daemon; on request the session also starts a watcher, openbox, an XEmbed tray and xmessage.
 * Each process except xmessage is spawned with its standard output piped, and its first line is
 * its readiness signal: the display number, the bus address or "ready". The streams of openbox and
 * the tray are kept so that later lines can be read. The destructor ends the clients first, then
 * closes the bus connection and ends the bus daemon, and ends Xvfb last.
 */
#include "desktop/desktop_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace quellvox::testing {
namespace {

// Blocks until a whole line arrives; a null line, at end of stream or on error, throws and names
// the program.
std::string next_line(GDataInputStream* lines, const char* program) {
  char* line = g_data_input_stream_read_line_utf8(lines, nullptr, nullptr, nullptr);
  if (line == nullptr) throw std::runtime_error(std::string(program) + " ended before it said what was expected");
  std::string text = line;
  g_free(line);
  return text;
}

// The next line, or nothing when none comes within a minute (a guard against a hang,
// as in eventually()), read on a main context of its own so that the wait can end.
std::optional<std::string> next_line_within_a_minute(GDataInputStream* lines) {
  // The struct lives on the stack, and the callback writes into it; the loop below runs until done
  // is set, so the struct outlives the read. A cancelled read also finishes, with a null line.
  struct Read {
    GCancellable* cancellable = g_cancellable_new();
    char* line = nullptr;
    bool done = false;
  } read;
  GMainContext* context = g_main_context_new();
  // The async read dispatches its callback on the thread-default context that is current when it
  // starts, so the callback runs in the iterations of this private context below.
  g_main_context_push_thread_default(context);
  g_data_input_stream_read_line_async(
      lines, G_PRIORITY_DEFAULT, read.cancellable,
      [](GObject* stream, GAsyncResult* result, gpointer data) {
        auto* read = static_cast<Read*>(data);
        read->line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(stream), result, nullptr, nullptr);
        read->done = true;
      },
      &read);
  // After 60 seconds the timeout cancels the read; the read then finishes with a null line and
  // sets done, so the loop ends and nothing is returned.
  GSource* timeout = g_timeout_source_new_seconds(60);
  g_source_set_callback(
      timeout,
      [](gpointer cancellable) {
        g_cancellable_cancel(G_CANCELLABLE(cancellable));
        return G_SOURCE_REMOVE;
      },
      read.cancellable, nullptr);
  g_source_attach(timeout, context);
  while (!read.done) g_main_context_iteration(context, TRUE);
  // The timeout is removed whether or not it fired, before its context is released.
  g_source_destroy(timeout);
  g_source_unref(timeout);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_object_unref(read.cancellable);
  if (read.line == nullptr) return std::nullopt;
  std::string text = read.line;
  g_free(read.line);
  return text;
}

// Starts a program whose first line of standard output says it is ready, and returns
// that line. `lines`, when given, receives the stream of its further lines.
GSubprocess* start_announcing(GSubprocessLauncher* launcher, const std::vector<const char*>& argv,
                              std::string& first_line, GDataInputStream** further_lines = nullptr) {
  // spawnv needs an argument array that ends with a null pointer.
  std::vector<const char*> args = argv;
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  if (process == nullptr) {
    // The message is copied before the error that holds it is freed.
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + message);
  }
  GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process));
  // Blocks until the first line arrives. For example, when Xvfb writes "5" the caller gets "5" and
  // the display becomes ":5".
  first_line = next_line(lines, argv[0]);
  if (further_lines != nullptr) {
    *further_lines = lines;
  } else {
    g_object_unref(lines);
  }
  return process;
}

// Standard output is piped for the readiness lines, and standard error is discarded.
GSubprocessLauncher* quiet_launcher() {
  return g_subprocess_launcher_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
}

void end(GSubprocess* process) {
  if (process == nullptr) return;
  // After SIGTERM the wait reaps the process, so the next process ended starts only after this one
  // has gone.
  g_subprocess_send_signal(process, SIGTERM);
  g_subprocess_wait(process, nullptr, nullptr);
  g_object_unref(process);
}

}  // namespace

DesktopSession::DesktopSession() {
  GSubprocessLauncher* launcher = quiet_launcher();
  std::string display_number;
  // With -displayfd 1, Xvfb picks an unused display by itself and prints its number, so desktops
  // of parallel tests do not collide; -nolisten tcp keeps it local.
  xvfb_ = start_announcing(launcher, {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                           display_number);
  display_ = ":" + display_number;
  // --print-address=1 makes the daemon's first line the bus address, which is stored directly in
  // bus_address_.
  bus_daemon_ = start_announcing(launcher, {"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                                 bus_address_);
  g_object_unref(launcher);

  GError* error = nullptr;
  // As a message bus connection it says Hello first, so it gets a unique name and can call the
  // watcher by its well-known name.
  bus_ = g_dbus_connection_new_for_address_sync(
      bus_address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus_ == nullptr) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot connect to the test's session bus: " + message);
  }
}

DesktopSession::~DesktopSession() {
  end(other_program_);
  end(window_manager_);
  if (window_manager_lines_ != nullptr) g_object_unref(window_manager_lines_);
  end(watcher_);
  end(xembed_tray_);
  if (xembed_tray_lines_ != nullptr) g_object_unref(xembed_tray_lines_);
  if (bus_ != nullptr) {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  end(bus_daemon_);
  end(xvfb_);
}

void DesktopSession::start_watcher() { start_watcher_with({}); }

void DesktopSession::start_refusing_watcher() { start_watcher_with({"--refuse"}); }

void DesktopSession::start_watcher_with(const std::vector<const char*>& options) {
  GSubprocessLauncher* launcher = quiet_launcher();
  // Without this the watcher would join whatever session bus the test runner has, not the private
  // one.
  g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), TRUE);
  std::vector<const char*> argv{QUELLVOX_SYSTEM_PYTHON, QUELLVOX_WATCHER_SCRIPT};
  argv.insert(argv.end(), options.begin(), options.end());
  std::string ready;
  watcher_ = start_announcing(launcher, argv, ready);
  g_object_unref(launcher);
  // Any other first line, such as an error, is thrown as what the watcher said.
  if (ready != "ready") throw std::runtime_error("the watcher said " + ready);
}

// Openbox runs its start-up command once it manages the screen.
void DesktopSession::start_window_manager(const std::filesystem::path& home) {
  GSubprocessLauncher* launcher = quiet_launcher();
  // The home and the XDG directories point into the test's home, so openbox reads and writes its
  // files there and not in the user's.
  g_subprocess_launcher_setenv(launcher, "DISPLAY", display_.c_str(), TRUE);
  g_subprocess_launcher_setenv(launcher, "HOME", home.c_str(), TRUE);
  g_subprocess_launcher_setenv(launcher, "XDG_CACHE_HOME", (home / "cache").c_str(), TRUE);
  g_subprocess_launcher_setenv(launcher, "XDG_CONFIG_HOME", (home / "config").c_str(), TRUE);
  std::string line;
  // openbox runs "echo ready" once it manages the screen; the echo writes into openbox's piped
  // output, which is why the stream is kept.
  window_manager_ = start_announcing(launcher, {"openbox", "--sm-disable", "--startup", "echo ready"}, line,
                                     &window_manager_lines_);
  g_object_unref(launcher);
  // Before that, openbox may say what it missed in its default configuration.
  while (line != "ready") line = next_line(window_manager_lines_, "openbox");
}

void DesktopSession::start_other_program() {
  // xmessage announces nothing, so its output is dropped; the caller waits for its window instead.
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  g_subprocess_launcher_setenv(launcher, "DISPLAY", display_.c_str(), TRUE);
  GError* error = nullptr;
  other_program_ = g_subprocess_launcher_spawn(launcher, &error, "xmessage", "-title", "Another program",
                                               "-geometry", "+20+80", "The window of another program", nullptr);
  g_object_unref(launcher);
  if (other_program_ == nullptr) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot start xmessage: " + message);
  }
}

void DesktopSession::start_xembed_tray() {
  GSubprocessLauncher* launcher = quiet_launcher();
  g_subprocess_launcher_setenv(launcher, "DISPLAY", display_.c_str(), TRUE);
  std::string ready;
  // The stream is kept so that docked_icon() can read the tray's later lines.
  xembed_tray_ = start_announcing(launcher, {QUELLVOX_XEMBED_TRAY}, ready, &xembed_tray_lines_);
  g_object_unref(launcher);
  if (ready != "ready") throw std::runtime_error("the XEmbed tray said " + ready);
}

std::string DesktopSession::docked_icon() {
  // Each call consumes one line, so each docked icon needs its own call.
  const std::optional<std::string> line = next_line_within_a_minute(xembed_tray_lines_);
  if (!line) throw std::runtime_error("no icon docked in the XEmbed tray within a minute, or the tray ended");
  if (!line->starts_with("docked ")) throw std::runtime_error("the XEmbed tray said " + *line);
  // 7 is the length of "docked " with its space, so a line "docked <id>" yields just "<id>".
  return line->substr(7);
}

void DesktopSession::prepare(ProgramUnderTest& program) const {
  program.set_environment("DISPLAY", display_);
  // WAYLAND_DISPLAY is cleared so that the program's GTK uses the X display on Xvfb and not a
  // compositor of the host.
  program.set_environment("WAYLAND_DISPLAY", std::nullopt);
  program.set_environment("DBUS_SESSION_BUS_ADDRESS", bus_address_);
}

std::vector<std::string> DesktopSession::registered_items() const {
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  std::vector<std::string> items;
  // While no watcher owns the name, or on any other failure, the list is empty, which lets a
  // caller keep waiting.
  if (reply == nullptr) return items;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  GVariantIter iter;
  g_variant_iter_init(&iter, value);
  const char* item = nullptr;
  while (g_variant_iter_next(&iter, "&s", &item)) items.emplace_back(item);
  g_variant_unref(value);
  g_variant_unref(reply);
  return items;
}

}  // namespace quellvox::testing
