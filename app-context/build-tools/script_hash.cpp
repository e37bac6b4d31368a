/*
 * Hashes a script's text with GLib's SHA-256 checksum and formats the base64 digest as a
 * Content-Security-Policy hash source.
 */
#include "script_hash.h"

#include <fmt/format.h>
#include <glib.h>

#include <memory>

namespace quellvox::app_context {

std::string script_hash_source(std::string_view script) {
  const std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_SHA256),
                                                                       &g_checksum_free);
  g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(script.data()),
                    static_cast<gssize>(script.size()));
  guint8 digest[32];
  // The size is in and out: it starts as the buffer size and returns the digest's length, 32
  // bytes.
  gsize digest_size = sizeof digest;
  g_checksum_get_digest(checksum.get(), digest, &digest_size);
  // 32 bytes encode to 44 base64 characters, ending in one "=".
  const std::unique_ptr<gchar, decltype(&g_free)> base64(g_base64_encode(digest, digest_size), &g_free);
  return fmt::format("'sha256-{}'", base64.get());
}

}  // namespace quellvox::app_context
