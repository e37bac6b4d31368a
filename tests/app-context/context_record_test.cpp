/*
 * Checks the generated application context against the project's fixed values: identity, the
 * security policy's text and shape, the tray entry, the plugin settings, the update key, the two
 * embedded icons and the asset tables. The context is built once and shared by every test through
 * a function-local static, so the tests only read it. Some checks depend on the build: the exact
 * policy test skips unless the default hosts were compiled in, and the key and icon tests read
 * files whose paths come from compile definitions.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app_context.h"
#include "build_settings.h"

namespace quellvox::app_context {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// Built on the first call; being const and shared, it is the same object in every test.
const AppContext& context() {
  static const AppContext built = generated_context(embedded_assets());
  return built;
}

// True only when every host setting still has its default value, which is the only case in which
// the literal policy text below applies.
bool default_build_settings() {
  using namespace build_settings;
  return kWebDomain == "quellvox.app" && kDownloadHost == "download.quellvox.app" &&
         kFontStylesheetHost == "fonts.googleapis.com" && kFontFileHost == "fonts.gstatic.com" &&
         kUserContentImageHost == "githubusercontent.com";
}

// Reads the whole file as bytes; a missing file gives an empty string, so the comparison that uses
// it fails instead of the read.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// GLib's decoder reports no errors, so the key test checks the alphabet before decoding. The
// buffer is freed through the unique_ptr.
std::string base64_decode(const std::string& text) {
  gsize size = 0;
  const std::unique_ptr<guchar, decltype(&g_free)> bytes(g_base64_decode(text.c_str(), &size), &g_free);
  return std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

TEST(GeneratedContext, CarriesTheProgramsIdentity) {
  const AppContext& c = context();
  EXPECT_EQ(c.product_name, "Quellvox");
  EXPECT_EQ(c.version_text, "1.1.0");
  EXPECT_EQ(c.version.major, 1u);
  EXPECT_EQ(c.version.minor, 1u);
  EXPECT_EQ(c.version.patch, 0u);
  EXPECT_EQ(c.version.pre_release, "");
  EXPECT_EQ(c.version.build, "");
  EXPECT_EQ(c.identifier, "com.quellvox.desktop");
  EXPECT_EQ(c.package_name, "quellvox-desktop");
  EXPECT_EQ(c.authors, "Quellvox");
  // An em dash (U+2014) with one plain space on each side.
  EXPECT_EQ(c.description, "Quellvox Desktop \xE2\x80\x94 tray-based local STT service (Whisper)");
  EXPECT_THAT(c.declared_windows, IsEmpty());
  EXPECT_THAT(c.granted_commands, IsEmpty());
  EXPECT_EQ(c.frontend_folder, "./dist");
  EXPECT_THAT(c.packaging_icons, ElementsAre("icons/32x32.png", "icons/icon.png", "icons/icon.ico"));
}

TEST(GeneratedContext, SecurityPolicyIsTheExpectedTextForTheDefaultHosts) {
  if (!default_build_settings()) GTEST_SKIP() << "built with other hosts than the defaults";
  EXPECT_EQ(context().security_policy,
            "default-src 'self' https://quellvox.app https://*.quellvox.app; "
            "script-src 'self' 'unsafe-inline' 'unsafe-eval' https://quellvox.app https://*.quellvox.app; "
            "style-src 'self' 'unsafe-inline' https://quellvox.app https://*.quellvox.app "
            "https://fonts.googleapis.com; "
            "connect-src 'self' https://quellvox.app https://*.quellvox.app http://localhost:19800 "
            "ws://localhost:19800 wss://quellvox.app; "
            "img-src 'self' data: blob: https://quellvox.app https://*.quellvox.app "
            "https://*.githubusercontent.com; "
            "font-src 'self' https://fonts.gstatic.com https://quellvox.app; "
            "media-src 'self' blob: https://quellvox.app; "
            "frame-src 'self' https://quellvox.app");
}

// Splits on "; " and keeps the first word of each directive. The last piece is taken with end at
// npos, where substr runs to the end of the string. For example, "a b; c d" gives a, then c.
TEST(GeneratedContext, SecurityPolicyHasEightDirectivesInOrderAndNoTrailingSeparator) {
  const std::string& policy = context().security_policy;
  std::vector<std::string> names;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = policy.find("; ", begin);
    const std::string directive = policy.substr(begin, end - begin);
    names.push_back(directive.substr(0, directive.find(' ')));
    if (end == std::string::npos) break;
    begin = end + 2;
  }
  EXPECT_THAT(names, ElementsAre("default-src", "script-src", "style-src", "connect-src", "img-src", "font-src",
                                 "media-src", "frame-src"));
  // A trailing separator would turn the final piece into an empty name, and a doubled space would
  // leave an empty word inside a directive.
  EXPECT_FALSE(policy.ends_with(";"));
  EXPECT_EQ(policy.find("  "), std::string::npos);
}

TEST(GeneratedContext, DeclaresTheMainTrayIcon) {
  const TrayEntry& tray = context().tray;
  EXPECT_EQ(tray.id, "main");
  EXPECT_EQ(tray.image_file, "icons/tray-icon.png");
  EXPECT_EQ(tray.tooltip, "Quellvox");
  EXPECT_EQ(tray.title, std::nullopt);
  EXPECT_FALSE(tray.icon_as_template);
  EXPECT_TRUE(tray.menu_on_left_click);
}

TEST(GeneratedContext, PluginSettingsHoldTheEmptyShortcutEntryAndTheUpdaterEndpoint) {
  const auto& plugins = context().plugin_settings;
  // Exactly two plugin entries, so adding a plugin makes this test fail until the plugin is listed
  // here.
  ASSERT_THAT(plugins, SizeIs(2));
  EXPECT_EQ(plugins.at("global-shortcut"), nlohmann::json::object());
  const nlohmann::json& updater = plugins.at("updater");
  ASSERT_THAT(updater, SizeIs(2));
  EXPECT_EQ(updater.at("endpoints"),
            nlohmann::json::array({"https://" + std::string(build_settings::kDownloadHost) + "/desktop/update.json"}));
  EXPECT_TRUE(updater.at("pubkey").is_string());
}

// The key is the standard base64 of the whole committed minisign public-key file: a
// comment line, then the key line (algorithm "Ed", key id, 32-byte key: 42 bytes).
TEST(GeneratedContext, UpdateKeyIsTheBase64OfTheMinisignPublicKeyFile) {
  const std::string key = context().plugin_settings.at("updater").at("pubkey").get<std::string>();
  // 152 base64 characters decode to at most 114 bytes of file.
  ASSERT_EQ(key.size(), 152u);
  // Standard alphabet with padding only; the URL-safe characters - and _ fail here.
  EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  const std::string file = base64_decode(key);
  EXPECT_EQ(file, read_file(QUELLVOX_UPDATE_PUBLIC_KEY_FILE));

  // The file must end in a newline and contain exactly one other: the second newline found must be
  // the last byte.
  ASSERT_TRUE(file.ends_with('\n'));
  const std::size_t first_end = file.find('\n');
  ASSERT_EQ(file.find('\n', first_end + 1), file.size() - 1) << "two lines";
  EXPECT_TRUE(file.starts_with("untrusted comment: "));
  // The key line, minus its trailing newline, is itself base64. 42 bytes is 2 for the algorithm
  // plus 32 for the key, which leaves 8 for the key id.
  const std::string key_bytes = base64_decode(file.substr(first_end + 1, file.size() - first_end - 2));
  EXPECT_EQ(key_bytes.size(), 42u);
  EXPECT_TRUE(key_bytes.starts_with("Ed"));
}

// One icon under test: its getter, its expected side and byte count, and its PNG file name; `name`
// labels the instance.
struct IconCase {
  const char* name;
  const RgbaImage& (*image)();
  std::uint32_t size;
  std::size_t bytes;
  const char* png;
};

// Makes gtest print a case by its PNG file name in failure messages.
void PrintTo(const IconCase& c, std::ostream* out) { *out << c.png; }

const RgbaImage& window_icon() { return context().default_window_icon; }
const RgbaImage& tray_image() { return context().tray.image; }

class Icon : public ::testing::TestWithParam<IconCase> {
 protected:
  // The pixel at (x, y) as {red, green, blue, alpha}.
  static std::vector<std::uint8_t> at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    // The offset is (y·width + x)·4. For example, (1, 2) in a 192-wide image gives (2·192 + 1)·4 =
    // 1540.
    const auto first = image.pixels.begin() + (static_cast<std::ptrdiff_t>(y) * image.width + x) * 4;
    return {first, first + 4};
  }
};

TEST_P(Icon, IsTheDrawingAsRawPixels) {
  const RgbaImage& image = GetParam().image();
  ASSERT_EQ(image.width, GetParam().size);
  ASSERT_EQ(image.height, GetParam().size);
  ASSERT_EQ(image.pixels.size(), GetParam().bytes);
  const std::uint32_t size = image.width;
  // Curved corners: the very corners are transparent.
  for (const auto& [x, y] : {std::pair{0u, 0u}, {size - 1, 0u}, {0u, size - 1}, {size - 1, size - 1}}) {
    EXPECT_EQ(at(image, x, y)[3], 0) << x << "," << y;
  }
  // A black square under a white drawing: opaque black near the middle of an edge,
  // opaque white at the centre (the line between the two halves of the brain).
  EXPECT_THAT(at(image, size / 16, size / 2), ElementsAre(0, 0, 0, 255));
  EXPECT_THAT(at(image, size / 2, size / 2), ElementsAre(255, 255, 255, 255));
}

// The carried pixels are the PNG's, in red, green, blue, alpha order, not
// premultiplied, rows from the top.
TEST_P(Icon, EqualsItsPngFile) {
  GError* error = nullptr;
  const std::string path = std::string(QUELLVOX_ICON_DIR) + "/" + GetParam().png;
  // gdk-pixbuf loads PNGs as unpremultiplied RGBA with rows from the top, so a byte comparison is
  // enough.
  const std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> png(gdk_pixbuf_new_from_file(path.c_str(), &error),
                                                                  &g_object_unref);
  ASSERT_TRUE(png) << error->message;
  const RgbaImage& image = GetParam().image();
  // Four channels means the PNG loaded with alpha, so its pixels line up with the carried
  // four-byte ones.
  ASSERT_EQ(gdk_pixbuf_get_n_channels(png.get()), 4);
  ASSERT_EQ(gdk_pixbuf_get_width(png.get()), static_cast<int>(image.width));
  ASSERT_EQ(gdk_pixbuf_get_height(png.get()), static_cast<int>(image.height));
  // Rows are compared one at a time because the pixbuf's row stride may be larger than width·4,
  // while the carried pixels are packed.
  const int stride = gdk_pixbuf_get_rowstride(png.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(png.get());
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // Row y starts at y·width·4 in the packed pixels; for the tray image, row 1 starts at 768.
    const std::span<const std::uint8_t> carried = image.pixels.subspan(y * image.width * 4, image.width * 4);
    ASSERT_TRUE(std::equal(carried.begin(), carried.end(), pixels + static_cast<std::ptrdiff_t>(y) * stride))
        << "row " << y;
  }
}

// Byte counts are side² × 4: 256·256·4 = 262 144 and 192·192·4 = 147 456. The case name becomes
// the instance's test name.
INSTANTIATE_TEST_SUITE_P(GeneratedContext, Icon,
                         ::testing::Values(IconCase{"DefaultWindowIcon", window_icon, 256, 262'144, "256x256.png"},
                                           IconCase{"TrayImage", tray_image, 192, 147'456, "tray-icon.png"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GeneratedContext, TakesOverTheAssetTables) {
  const EmbeddedAssets& assets = context().assets;
  // Exactly one asset, the index page, with some content, plus one page script hash for it and no
  // global hashes.
  ASSERT_THAT(assets.assets, SizeIs(1));
  EXPECT_EQ(assets.assets.begin()->first, "/index.html");
  EXPECT_THAT(assets.assets.begin()->second, Not(IsEmpty()));
  EXPECT_THAT(assets.global_script_hashes, IsEmpty());
  ASSERT_THAT(assets.page_script_hashes, SizeIs(1));
  EXPECT_EQ(assets.page_script_hashes.begin()->first, "/index.html");
  EXPECT_THAT(assets.page_script_hashes.begin()->second, SizeIs(1));
}

}  // namespace
}  // namespace quellvox::app_context
