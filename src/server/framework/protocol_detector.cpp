/*
 * Sorts a new connection by its first bytes. It reads at most the length of the HTTP/2 preface and
 * compares what has arrived so far. It then hands the stream, together with every byte read, to an
 * HTTP/2 or an HTTP/1.1 session. While the bytes are still a proper prefix of the preface, it
 * reads again.
 */
#include "server/framework/protocol_detector.h"

#include <boost/asio/dispatch.hpp>
#include <boost/beast/core/bind_handler.hpp>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "server/framework/http2_session.h"
#include "server/framework/http_session.h"

namespace quellvox::server {
namespace {

constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr std::chrono::seconds kFirstBytesTimeout{30};

}  // namespace

ProtocolDetector::ProtocolDetector(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerContext> context)
    : stream_(std::move(socket)), context_(std::move(context)) {}

void ProtocolDetector::run() {
  boost::asio::dispatch(stream_.get_executor(),
                        boost::beast::bind_front_handler(&ProtocolDetector::read, shared_from_this()));
}

void ProtocolDetector::read() {
  stream_.expires_after(kFirstBytesTimeout);
  // Asks only for the preface bytes still missing, for example 16 after a first read of 8, so no
  // byte past the preface is consumed here; the deadline above restarts with each of these reads.
  stream_.async_read_some(buffer_.prepare(kHttp2Preface.size() - buffer_.size()),
                          boost::beast::bind_front_handler(&ProtocolDetector::on_read, shared_from_this()));
}

void ProtocolDetector::on_read(boost::beast::error_code error, std::size_t bytes) {
  if (error) return;  // gone before saying anything: nothing to answer
  buffer_.commit(bytes);
  const std::string_view received(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  const std::size_t compared = std::min(received.size(), kHttp2Preface.size());
  stream_.expires_never();
  // A request line such as "GET / HTTP/1.1" already differs at its first byte, so HTTP/1.1 takes
  // the connection along with that byte; only a full 24-byte match selects HTTP/2.
  if (received.substr(0, compared) != kHttp2Preface.substr(0, compared)) {
    std::make_shared<HttpSession>(std::move(stream_), std::move(buffer_), context_)->run();
  } else if (received.size() >= kHttp2Preface.size()) {
    std::make_shared<Http2Session>(std::move(stream_), std::move(buffer_), context_)->run();
  } else {
    read();
  }
}

}  // namespace quellvox::server
