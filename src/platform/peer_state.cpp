#include "platform/peer_state.h"

#include <poll.h>
#include <sys/socket.h>

namespace quellvox::platform {

bool peer_hung_up(int socket) {
  pollfd watched{.fd = socket, .events = POLLRDHUP, .revents = 0};
  if (::poll(&watched, 1, 0) <= 0) return false;
  return (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::optional<std::uint8_t> peek_next_byte(int socket) {
  std::uint8_t byte = 0;
  if (::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 1) return std::nullopt;
  return byte;
}

}  // namespace quellvox::platform
