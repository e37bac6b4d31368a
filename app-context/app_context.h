#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

// Everything the program knows about itself, fixed when it is built: identity, the
// security policy of its pages, the tray entry, plugin settings, icons and the
// embedded settings page. Built once at start-up and read-only afterwards.
namespace quellvox::app_context {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
};

// Raw pixels, 4 bytes each (red, green, blue, alpha), rows from top to bottom. The
// bytes are compiled into the program.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> pixels;
};

struct TrayEntry {
  std::string id;
  std::string image_file;
  RgbaImage image;
  std::string tooltip;
  std::optional<std::string> title;
  bool icon_as_template = false;
  bool menu_on_left_click = true;
};

// The embedded asset tables: assets by path ("/index.html"), brotli-compressed, and
// the content-security hash sources of the pages' inline scripts.
struct EmbeddedAssets {
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> assets;
  std::vector<std::string> global_script_hashes;
  std::map<std::string, std::vector<std::string>, std::less<>> page_script_hashes;
};

struct AppContext {
  std::string product_name;
  std::string version_text;
  SemanticVersion version;
  std::string identifier;
  std::string package_name;
  std::string authors;
  std::string description;
  // Windows created at start-up: none; the settings window is made on demand.
  std::vector<std::string> declared_windows;
  std::string security_policy;
  TrayEntry tray;
  std::string frontend_folder;
  std::vector<std::string> packaging_icons;
  // Plugin name to its settings ("global-shortcut", "updater").
  std::map<std::string, nlohmann::json, std::less<>> plugin_settings;
  // Native commands a page may call: none.
  std::vector<std::string> granted_commands;
  RgbaImage default_window_icon;
  EmbeddedAssets assets;
};

// The asset tables compiled into the program.
EmbeddedAssets embedded_assets();

// Builds the record around the asset tables. Only assembles data: reads no file and
// logs nothing. Its one check, that the compiled-in version text is a semantic version
// (it always is), throws a FatalError (common/fatal_error.h) when it fails.
AppContext generated_context(EmbeddedAssets assets);

// An asset as a web view receives it.
struct ServedAsset {
  std::string content_type;
  std::string body;
  std::string content_security_policy;
};

// Answers a web view's request for "index.html" (the empty path means the same; a
// leading "/", as in a URI path, is accepted): the page decompressed anew, as HTML,
// with the security policy unchanged. Any other path is an error.
Result<ServedAsset> serve_asset(const AppContext& context, std::string_view path);

}  // namespace quellvox::app_context
