#include "server/websocket_accept_key.h"

#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/core/detail/sha1.hpp>

#include <array>

namespace quellvox::server {

std::string websocket_accept_key(std::string_view client_key) {
  namespace detail = boost::beast::detail;
  static constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  // The protocol layer's own helper takes keys of at most 24 characters only; the
  // handshake here accepts any key, so the digest is taken directly.
  detail::sha1_context context;
  detail::init(context);
  detail::update(context, client_key.data(), client_key.size());
  detail::update(context, kGuid.data(), kGuid.size());
  std::array<unsigned char, detail::sha1_context::digest_size> digest{};
  detail::finish(context, digest.data());
  std::string encoded(detail::base64::encoded_size(digest.size()), '\0');
  encoded.resize(detail::base64::encode(encoded.data(), digest.data(), digest.size()));
  return encoded;
}

}  // namespace quellvox::server
