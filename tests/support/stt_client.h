#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quellvox::testing {

// An answer to one raw HTTP/1.1 request.
struct HttpAnswer {
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

// Sends `request` as it stands on a fresh connection to 127.0.0.1:port and reads one answer.
HttpAnswer http_exchange(std::uint16_t port, std::string_view request);

// A WebSocket client of the transcription endpoint, blocking, with a generous receive
// timeout so that a server that never answers fails the test instead of hanging it.
class SttClient {
 public:
  SttClient(std::uint16_t port, std::string_view path = "/stt");
  ~SttClient();
  SttClient(const SttClient&) = delete;
  SttClient& operator=(const SttClient&) = delete;

  void send_text(std::string_view text);
  void send_samples(std::span<const float> samples);
  void send_binary(std::span<const std::uint8_t> bytes);
  // Bytes straight onto the connection, framed or not.
  void send_raw(std::span<const std::uint8_t> bytes);

  // The next message (text, or binary as its bytes), or nothing once the connection ended.
  std::optional<std::string> read();
  // The bytes the server has sent that still wait in the connection, unread.
  std::size_t bytes_waiting();
  // The close frame the server sent, once read() returned nothing because of it or
  // close() completed the closing handshake.
  std::optional<std::pair<std::uint16_t, std::string>> close_frame() const;

  void close(std::uint16_t code, std::string_view reason);
  // Everything the server writes until it closes the TCP connection.
  std::string raw_until_eof();
  // Drops the connection without a closing handshake.
  void drop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quellvox::testing
