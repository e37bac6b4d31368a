#include "server/websocket/websocket_accept_key.h"

#include <glib.h>

#include <array>
#include <memory>

namespace quellvox::server {

std::string websocket_accept_key(std::string_view client_key) {
  static constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  // The protocol layer computes this itself only for keys of at most 24 characters; the
  // handshake here accepts a key of any length, so the digest is taken here for all.
  const std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sha1(g_checksum_new(G_CHECKSUM_SHA1),
                                                                     &g_checksum_free);
  g_checksum_update(sha1.get(), reinterpret_cast<const guchar*>(client_key.data()),
                    static_cast<gssize>(client_key.size()));
  g_checksum_update(sha1.get(), reinterpret_cast<const guchar*>(kGuid.data()), static_cast<gssize>(kGuid.size()));
  std::array<guint8, 20> digest{};
  gsize digest_size = digest.size();
  g_checksum_get_digest(sha1.get(), digest.data(), &digest_size);
  const std::unique_ptr<gchar, decltype(&g_free)> encoded(g_base64_encode(digest.data(), digest_size), &g_free);
  return encoded.get();
}

}  // namespace quellvox::server
