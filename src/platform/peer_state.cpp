/*
 * Looks at a socket without consuming anything: a zero-timeout poll checks for hang-up events, and
 * a peek reads the bytes that FIONREAD says are queued.
 */
#include "platform/peer_state.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>

namespace quellvox::platform {

bool peer_hung_up(int socket) {
  pollfd watched{.fd = socket, .events = POLLRDHUP, .revents = 0};
  // With a zero timeout, poll returns at once; a poll error or no event counts as not hung up.
  if (::poll(&watched, 1, 0) <= 0) return false;
  return (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::vector<std::uint8_t> peek_waiting(int socket, std::size_t at_most) {
  int waiting = 0;
  if (::ioctl(socket, FIONREAD, &waiting) == -1 || waiting <= 0) return {};
  std::vector<std::uint8_t> bytes(std::min(static_cast<std::size_t>(waiting), at_most));
  const ssize_t peeked = ::recv(socket, bytes.data(), bytes.size(), MSG_PEEK | MSG_DONTWAIT);
  // A failed peek yields an empty vector.
  bytes.resize(peeked > 0 ? static_cast<std::size_t>(peeked) : 0);
  return bytes;
}

}  // namespace quellvox::platform
