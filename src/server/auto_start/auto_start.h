#pragma once

namespace quellvox::server {

// Registers the running executable to start when the user logs in (true) or removes that
// registration (false): the XDG autostart entry com.quellvox.desktop.desktop in the user's
// configuration folder. Blocks until the change is made; the outcome reaches only the log.
// When the running executable was removed and nothing stands at its path, no entry is
// written: it could start nothing.
void set_auto_start(bool enable);

// At start-up: registers the running executable again when config.json asks for
// auto-start, so that the entry names the executable that runs now. A configuration
// that cannot be read counts as auto-start off; a registration is never removed here.
void sync_auto_start();

}  // namespace quellvox::server
