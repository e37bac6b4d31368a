#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "app_context.h"

namespace quellvox::tray {

// A pixbuf over a compiled-in RGBA image, sharing its bytes (which live as long as the
// program). The caller owns the reference.
GdkPixbuf* pixbuf_from_rgba(const app_context::RgbaImage& image);

}  // namespace quellvox::tray
