/*
 * Provides blocking test clients for the server on 127.0.0.1. http_exchange sends one raw request
 * and parses one answer with Beast. SttClient wraps a WebSocket stream whose handshake runs in its
 * constructor. Both connect through a helper that sets a socket receive timeout. SttClient sends
 * framed text or binary messages, or raw bytes beneath the framing, and reads messages. It records
 * in got_close whether the server's close frame has been seen, so that close_frame() can report
 * it.
 */
#include "support/stt_client.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <stdexcept>

#include "common/ascii_case.h"

namespace quellvox::testing {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// Long enough for a random model's transcription on a loaded machine, short enough that a
// server that never answers fails the test before the test runner's own limit ends it.
constexpr int kReceiveTimeoutSeconds = 180;

void connect(tcp::socket& socket, std::uint16_t port) {
  // This uses the throwing overload, so an unreachable port ends the test with an exception.
  socket.connect({net::ip::make_address_v4("127.0.0.1"), port});
  timeval timeout{kReceiveTimeoutSeconds, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

}  // namespace

// Compares names exactly and returns the first match. Stored names are lower case, so callers must
// pass the name in lower case.
std::optional<std::string> HttpAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// Every network step uses the throwing overloads, so a failed connection or a malformed answer
// throws instead of returning a partial HttpAnswer.
HttpAnswer http_exchange(std::uint16_t port, std::string_view request) {
  net::io_context io;
  tcp::socket socket(io);
  connect(socket, port);
  net::write(socket, net::buffer(request));
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A 101 answer has no body; the parser must not wait for one.
  parser.skip(false);
  // The header is read alone first so that the status decides whether a body read follows.
  http::read_header(socket, buffer, parser);
  HttpAnswer answer;
  answer.status = parser.get().result_int();
  // For any other status, reading continues with the same parser and buffer, which already hold
  // the header bytes, and fills in the body.
  if (answer.status != 101) http::read(socket, buffer, parser);
  for (const auto& field : parser.get()) {
    // Names are lowered here so that HttpAnswer::header can match without caring how the server
    // cased them.
    answer.headers.emplace_back(ascii::to_lower(field.name_string()), std::string(field.value()));
  }
  answer.body = parser.get().body();
  return answer;
}

// io is declared before ws because ws is built from it, and members are initialised in declaration
// order. got_close is set only by read() and close().
struct SttClient::Impl {
  net::io_context io;
  websocket::stream<tcp::socket> ws{io};
  bool got_close = false;
};

SttClient::SttClient(std::uint16_t port, std::string_view path) : impl_(std::make_unique<Impl>()) {
  connect(impl_->ws.next_layer(), port);
  // Throws if the upgrade is refused, so a constructed client always holds an open WebSocket.
  impl_->ws.handshake("127.0.0.1", std::string(path));
}

SttClient::~SttClient() = default;

void SttClient::send_text(std::string_view text) {
  // The message type is set before every write because text and binary messages share one stream.
  impl_->ws.text(true);
  impl_->ws.write(net::buffer(text));
}

void SttClient::send_samples(std::span<const float> samples) {
  // Little-endian floats are the machine's own on the platforms this runs on.
  send_binary({reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size_bytes()});
}

void SttClient::send_binary(std::span<const std::uint8_t> bytes) {
  impl_->ws.binary(true);
  impl_->ws.write(net::buffer(bytes.data(), bytes.size()));
}

void SttClient::send_raw(std::span<const std::uint8_t> bytes) {
  // This writes to the TCP socket beneath the WebSocket layer, so tests can send malformed or
  // partial frames.
  net::write(impl_->ws.next_layer(), net::buffer(bytes.data(), bytes.size()));
}

std::optional<std::string> SttClient::read() {
  beast::flat_buffer buffer;
  beast::error_code error;
  // This uses the error-code overload. websocket::error::closed means the peer's close frame was
  // read. Any other error, such as a reset or a receive timeout, also returns nothing but leaves
  // got_close false.
  impl_->ws.read(buffer, error);
  if (error == websocket::error::closed) impl_->got_close = true;
  if (error) return std::nullopt;
  return beast::buffers_to_string(buffer.data());
}

std::size_t SttClient::bytes_waiting() {
  int waiting = 0;
  // FIONREAD counts bytes the kernel holds for this socket that no read has taken yet.
  if (::ioctl(impl_->ws.next_layer().native_handle(), FIONREAD, &waiting) == -1) {
    throw std::runtime_error("FIONREAD failed on the WebSocket connection");
  }
  return static_cast<std::size_t>(waiting);
}

std::optional<std::pair<std::uint16_t, std::string>> SttClient::close_frame() const {
  if (!impl_->got_close) return std::nullopt;
  const websocket::close_reason& reason = impl_->ws.reason();
  return std::pair<std::uint16_t, std::string>{reason.code, std::string(reason.reason.data(), reason.reason.size())};
}

void SttClient::close(std::uint16_t code, std::string_view reason) {
  beast::error_code error;
  // Errors are swallowed, so a peer that has already gone leaves got_close false and close_frame()
  // empty.
  impl_->ws.close(websocket::close_reason(static_cast<websocket::close_code>(code), reason), error);
  // The closing handshake has read the server's close frame.
  if (!error) impl_->got_close = true;
}

std::string SttClient::raw_until_eof() {
  std::string received;
  beast::error_code error;
  std::array<char, 4096> chunk{};
  for (;;) {
    // read_some can return bytes together with an error, so they are appended before the error is
    // checked.
    const std::size_t n = impl_->ws.next_layer().read_some(net::buffer(chunk), error);
    received.append(chunk.data(), n);
    if (error) break;
  }
  // End of file and a reset both count as the server closing. Any other error is appended as text,
  // so a test comparing output sees it.
  if (error != net::error::eof && error != net::error::connection_reset) {
    received += "<error: " + error.message() + ">";
  }
  return received;
}

void SttClient::drop() {
  beast::error_code ignored;
  // Closes only the TCP socket, ignoring errors, so no WebSocket close frame is sent.
  impl_->ws.next_layer().close(ignored);
}

}  // namespace quellvox::testing
