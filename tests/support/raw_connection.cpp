/*
 * Opens a blocking TCP connection to the loopback address and moves bytes over it with no protocol
 * framing. The constructor leaves fd_ at -1 when socket creation or connecting fails, so callers
 * check connected() first. send and the receive methods all work on that one descriptor, which the
 * destructor closes.
 */
#include "support/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace quellvox::testing {

RawConnection::RawConnection(std::uint16_t port) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On failure the descriptor is closed and fd_ is reset to -1, which is the state connected()
  // reports as not connected.
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) close(fd_);
}

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a write to a peer-closed socket return an error instead of raising
    // SIGPIPE, so send returns false rather than ending the test process. The loop continues after
    // partial writes until every byte is sent.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string RawConnection::receive_until_closed(std::chrono::milliseconds timeout) {
  return receive_until({}, timeout);
}

std::string RawConnection::receive_until(std::string_view marker, std::chrono::milliseconds timeout) {
  std::string received;
  // The deadline is fixed once, so each poll waits only for the time left. For example, with a 500
  // ms timeout and 300 ms spent on a first chunk, the next poll waits 200 ms.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::array<char, 4096> chunk;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{fd_, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t count = recv(fd_, chunk.data(), chunk.size(), 0);
    // A recv result of 0 means the peer closed the connection, which is how receive_until_closed
    // ends. Because an empty marker never matches, only a close, a timeout or an error stop the
    // loop.
    if (count <= 0) break;
    received.append(chunk.data(), static_cast<std::size_t>(count));
    // The marker is searched for in all received text, so a marker split across two chunks is
    // still found.
    if (!marker.empty() && received.find(marker) != std::string::npos) break;
  }
  return received;
}

}  // namespace quellvox::testing
