/*
 * Builds the program's fixed description of itself. embedded_assets puts the compressed settings
 * page and its inline-script hash under the same asset key. generated_context then wraps those
 * tables with identity, the security policy, the tray entry, plugin settings and icons. The
 * version text is parsed before anything else, so a context never carries a version that failed to
 * parse.
 */
#include "app_context.h"

#include <fmt/format.h>

#include "asset_paths.h"
#include "build_settings.h"
#include "common/fatal_error.h"
#include "embedded_data.h"
#include "security_policy.h"
#include "semantic_version.h"

namespace quellvox::app_context {

EmbeddedAssets embedded_assets() {
  EmbeddedAssets tables;
  tables.assets.emplace(kSettingsPageAsset, embedded::settings_page());
  // The hash list uses the same key as the page, so one lookup by asset path finds both the page
  // and its hash sources.
  tables.page_script_hashes.emplace(
      kSettingsPageAsset, std::vector<std::string>{std::string(embedded::settings_page_script_hash())});
  return tables;
}

AppContext generated_context(EmbeddedAssets assets) {
  // A failed parse stops start-up with a FatalError rather than leaving the default 0.0.0 in the
  // context.
  Result<SemanticVersion> version = parse_semantic_version(build_settings::kVersion);
  if (!version) {
    throw FatalError(fmt::format("the compiled-in version is unusable: {}", version.message()));
  }
  AppContext context;
  context.product_name = "Quellvox";
  context.version_text = std::string(build_settings::kVersion);
  // The value is taken only after the check above.
  context.version = std::move(version).value();
  context.identifier = "com.quellvox.desktop";
  context.package_name = "quellvox-desktop";
  context.authors = "Quellvox";
  context.description = "Quellvox Desktop \u2014 tray-based local STT service (Whisper)";
  context.security_policy = security_policy();
  context.tray = TrayEntry{
      .id = "main",
      .image_file = "icons/tray-icon.png",
      .image = embedded::tray_image(),
      .tooltip = "Quellvox",
      .title = std::nullopt,
      .icon_as_template = false,
      .menu_on_left_click = true,
  };
  context.frontend_folder = "./dist";
  context.packaging_icons = {"icons/32x32.png", "icons/icon.png", "icons/icon.ico"};
  // The plugin is listed with an empty object, so it has no settings.
  context.plugin_settings.emplace("global-shortcut", nlohmann::json::object());
  // The updater gets one endpoint on this build's download host and the public key from the build
  // settings.
  context.plugin_settings.emplace(
      "updater",
      nlohmann::json{
          {"endpoints",
           nlohmann::json::array({fmt::format("https://{}/desktop/update.json", build_settings::kDownloadHost)})},
          {"pubkey", build_settings::kUpdatePublicKey},
      });
  context.default_window_icon = embedded::default_window_icon();
  // The context takes ownership of the caller's tables, and declared_windows and granted_commands
  // stay empty.
  context.assets = std::move(assets);
  return context;
}

}  // namespace quellvox::app_context
