/*
 * Wraps an RGBA image's bytes in a pixbuf without copying them, at eight bits per channel with
 * alpha.
 */
#include "tray/rgba_pixbuf.h"

namespace quellvox::tray {

GdkPixbuf* pixbuf_from_rgba(const app_context::RgbaImage& image) {
  GBytes* bytes = g_bytes_new_static(image.pixels.data(), image.pixels.size());
  // Rows are packed with no padding, so a 192-pixel-wide image has a stride of 768 bytes.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace quellvox::tray
