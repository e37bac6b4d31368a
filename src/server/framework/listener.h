#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>

#include "server/framework/network_loops.h"
#include "server/framework/server_context.h"

namespace quellvox::server {

// Accepts connections on a bound acceptor, one after another, on the first network loop,
// and gives each to the next loop in turn, where it is served from then on.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // `acceptor` belongs to the first of `loops`.
  Listener(NetworkLoops& loops, boost::asio::ip::tcp::acceptor acceptor, std::shared_ptr<ServerContext> context);

  void run();

 private:
  void accept();
  void on_accept(boost::system::error_code error, boost::asio::ip::tcp::socket socket);

  NetworkLoops& loops_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer pause_;
  std::shared_ptr<ServerContext> context_;
};

}  // namespace quellvox::server
