#pragma once

#include <string>
#include <string_view>

namespace quellvox::server {

// The "sec-websocket-accept" value that answers a client's "sec-websocket-key":
// the Base64 of the SHA-1 of the key followed by the protocol's fixed GUID.
std::string websocket_accept_key(std::string_view client_key);

}  // namespace quellvox::server
