#pragma once

#include "common/result.h"

namespace quellvox::platform {

// Sets the process's locale from the environment (LC_ALL, LC_*, LANG), as GTK would
// at start-up, with one change: where that leaves the character type in the C or POSIX
// locale (no locale set, as container images start programs, or one the C library does
// not have), it becomes C.UTF-8. The program's texts are UTF-8, and in an ASCII
// character type GTK cannot convert a Korean window title for Xlib, so the window goes
// without WM_NAME and every tool that reads only that sees no title. A locale the user
// chose is left as it is, whatever its character set; only LC_CTYPE ever changes.
//
// An error when the environment names a locale the C library does not have; the
// process then runs in the C locale with the UTF-8 character type. Not thread-safe:
// call before any thread is started.
Status use_user_locale();

}  // namespace quellvox::platform
