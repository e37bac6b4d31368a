#pragma once

namespace quellvox::app {

// Sends every message of GLib, GTK and the libraries on them (WebKitGTK, libdbusmenu)
// through the program's log output: the log domain is the target, and the filter and
// the line format are the program's own. Called once, right after the log output is
// installed and before anything of GLib runs.
void route_framework_log();

}  // namespace quellvox::app
