#pragma once

#include <cstdint>
#include <optional>

namespace quellvox::platform {

// What a connected stream socket shows of its peer without anything being read from it.

// Whether the peer has closed its end: it sent its FIN, reset the connection, or the
// connection failed. Data it sent before that may still be waiting.
bool peer_hung_up(int socket);

// The next byte waiting on the socket, left there for the next read; nothing when no
// byte is waiting.
std::optional<std::uint8_t> peek_next_byte(int socket);

}  // namespace quellvox::platform
