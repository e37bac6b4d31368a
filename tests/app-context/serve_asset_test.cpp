/*
 * Tests serve_asset against a context built from the embedded assets. Only paths that name the
 * settings page are served, with the page file's exact bytes, "text/html" and the context's
 * security policy. The page's inline script must hash to the single entry stored for it in the
 * script hash table, and damaged compressed bytes must produce errors. Most tests share the
 * context from context(). DamagedPage builds its own so that replacing bytes cannot affect other
 * tests.
 */
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app_context.h"
#include "inline_script.h"

namespace quellvox::app_context {
namespace {

using ::testing::HasSubstr;

// The function-local static is built on the first call and reused by every later test, so no test
// may change it.
const AppContext& context() {
  static const AppContext built = generated_context(embedded_assets());
  return built;
}

// The file is read in binary mode so no newline translation happens, which keeps the comparison
// with the served body byte-for-byte. Its path comes from the QUELLVOX_SETTINGS_PAGE macro.
std::string settings_page_file() {
  std::ifstream in(QUELLVOX_SETTINGS_PAGE, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct PathCase {
  const char* name;
  const char* path;
  bool served;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << '"' << c.path << '"'; }

class ServeAsset : public ::testing::TestWithParam<PathCase> {};

// Only the settings page is served: by its name, as the empty path, or as a URI path.
TEST_P(ServeAsset, AnswersOnlyForTheSettingsPage) {
  const Result<ServedAsset> served = serve_asset(context(), GetParam().path);
  if (GetParam().served) {
    ASSERT_TRUE(served) << served.message();
    EXPECT_EQ(served->content_type, "text/html");
    EXPECT_EQ(served->content_security_policy, context().security_policy);
    EXPECT_EQ(served->body, settings_page_file());
  } else {
    ASSERT_FALSE(served);
    EXPECT_THAT(served.message(), HasSubstr("not found"));
    EXPECT_THAT(served.message(), HasSubstr(GetParam().path));
  }
}

// The four served spellings show that the name is matched exactly, with at most one leading slash,
// and that "" and "/" mean the page. The rejected rows show that case, "./", a doubled or trailing
// slash and other names are all refused.
INSTANTIATE_TEST_SUITE_P(Paths, ServeAsset,
                         ::testing::Values(PathCase{"Name", "index.html", true}, PathCase{"Empty", "", true},
                                           PathCase{"UriPath", "/index.html", true}, PathCase{"Root", "/", true},
                                           PathCase{"OtherCase", "INDEX.HTML", false},
                                           PathCase{"OtherName", "index.htm", false},
                                           PathCase{"TwoSlashes", "//index.html", false},
                                           PathCase{"DotSlash", "./index.html", false},
                                           PathCase{"TrailingSlash", "index.html/", false},
                                           PathCase{"OtherAsset", "favicon.ico", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The table's hash source, recomputed here from the page as it is served.
TEST(ServedPage, ItsScriptHasTheHashInTheScriptTable) {
  const Result<ServedAsset> served = serve_asset(context(), "index.html");
  ASSERT_TRUE(served) << served.message();
  const Result<std::string_view> script = inline_script(served->body);
  ASSERT_TRUE(script) << script.message();

  // 32 bytes is the size of a SHA-256 digest. `digest_size` goes in as the buffer size and comes
  // back as the number of bytes written.
  guint8 digest[32];
  gsize digest_size = sizeof digest;
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(script->data()), static_cast<gssize>(script->size()));
  g_checksum_get_digest(checksum, digest, &digest_size);
  g_checksum_free(checksum);
  // The unique_ptr frees the GLib-allocated base64 string with g_free on every exit path,
  // including failing assertions.
  const std::unique_ptr<gchar, decltype(&g_free)> base64(g_base64_encode(digest, digest_size), &g_free);

  // The hash table is keyed by the URI path "/index.html", not the bare name passed to
  // serve_asset.
  const std::vector<std::string>& hashes = context().assets.page_script_hashes.at("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes.front(), "'sha256-" + std::string(base64.get()) + "'");
  // 53 = 8 for "'sha256-", plus 44 base64 characters for 32 bytes (ceil(32/3) = 11 groups × 4),
  // plus 1 for the closing quote.
  EXPECT_EQ(hashes.front().size(), 53u);
}

struct DamageCase {
  const char* name;
  std::vector<std::uint8_t> (*damage)(std::span<const std::uint8_t> page);
  const char* message;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class DamagedPage : public ::testing::TestWithParam<DamageCase> {};

// A page that does not decompress is an error, not a short or broken answer.
TEST_P(DamagedPage, IsAnError) {
  // This is a fresh copy rather than context(), because the next lines overwrite the page's bytes
  // in place.
  AppContext damaged = generated_context(embedded_assets());
  const std::vector<std::uint8_t> bytes = GetParam().damage(damaged.assets.assets.at("/index.html"));
  damaged.assets.assets.at("/index.html") = bytes;
  const Result<ServedAsset> served = serve_asset(damaged, "index.html");
  ASSERT_FALSE(served);
  EXPECT_THAT(served.message(), HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DamagedPage,
    ::testing::Values(DamageCase{"Truncated",
                                 [](std::span<const std::uint8_t> page) {
                                   // Dropping the last 4 bytes leaves a stream that stops early.
                                   // It must be reported as "ends before the end of its stream",
                                   // not served shortened.
                                   return std::vector<std::uint8_t>(page.begin(), page.end() - 4);
                                 },
                                 "ends before the end of its stream"},
                      DamageCase{"NotBrotli",
                                 [](std::span<const std::uint8_t>) {
                                   // The page is replaced with bytes that do not form a Brotli
                                   // stream; the expected message contains "damaged".
                                   return std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
                                 },
                                 "damaged"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quellvox::app_context
