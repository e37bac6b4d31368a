#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quellvox::testing {

// A plain TCP connection to 127.0.0.1, for sending bytes no HTTP client would send.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);
  // Everything received until the server closes the connection or `timeout` passes.
  std::string receive_until_closed(std::chrono::milliseconds timeout);
  // Everything received until it holds `marker`, the server closes the connection or
  // `timeout` passes.
  std::string receive_until(std::string_view marker, std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
};

}  // namespace quellvox::testing
