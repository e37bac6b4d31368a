#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quellvox::platform {

// What a connected stream socket shows of its peer without anything being read from it.

// Whether the peer has closed its end: it sent its FIN, reset the connection, or the
// connection failed. Data it sent before that may still be waiting.
bool peer_hung_up(int socket);

// The bytes waiting on the socket, at most `at_most` of them from the first, left there
// for the next read; none when nothing is waiting.
std::vector<std::uint8_t> peek_waiting(int socket, std::size_t at_most);

}  // namespace quellvox::platform
