#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "app_context.h"

// Data the build tools generate from dist/index.html and the icon pictures.
namespace quellvox::app_context::embedded {

// The settings page, brotli-compressed.
std::span<const std::uint8_t> settings_page();
// The hash source of the page's one inline script: "'sha256-<base64 digest>'".
std::string_view settings_page_script_hash();

RgbaImage default_window_icon();
RgbaImage tray_image();

}  // namespace quellvox::app_context::embedded
