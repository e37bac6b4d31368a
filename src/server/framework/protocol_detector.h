#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <memory>

#include "server/framework/server_context.h"

namespace quellvox::server {

// Reads a new connection's first bytes and hands it to the HTTP/2 session when they are
// the HTTP/2 connection preface (prior knowledge), else to the HTTP/1.1 session.
class ProtocolDetector : public std::enable_shared_from_this<ProtocolDetector> {
 public:
  ProtocolDetector(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerContext> context);

  void run();

 private:
  void read();
  void on_read(boost::beast::error_code error, std::size_t bytes);

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::shared_ptr<ServerContext> context_;
};

}  // namespace quellvox::server
