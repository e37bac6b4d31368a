#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <memory>
#include <optional>

#include "server/framework/beast_message.h"
#include "server/framework/http_reply.h"
#include "server/framework/server_context.h"
#include "server/framework/transfer_deadline.h"

namespace quellvox::server {

// Serves one HTTP/1.x connection: one request at a time, answers in the order asked.
// Every request must arrive whole within a deadline, and headers and body have size
// limits, so a slow or malformed client costs only its own connection.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  // `buffer` holds the bytes already read from the connection.
  HttpSession(boost::beast::tcp_stream stream, boost::beast::flat_buffer buffer,
              std::shared_ptr<ServerContext> context);

  void run();

 private:
  void read_header();
  void on_header(boost::beast::error_code error);
  void read_body();
  void on_body(boost::beast::error_code error);
  void handle_request(bool body_over_limit);
  void send(HttpReply reply, bool keep_alive);
  void on_write(bool keep_alive, boost::beast::error_code error);
  void refuse_malformed(boost::beast::error_code error);
  void close();
  void abandon();
  void drain();

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::shared_ptr<ServerContext> context_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::optional<BeastResponse> response_;
  TransferDeadline deadline_;
};

}  // namespace quellvox::server
