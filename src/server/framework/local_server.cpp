/*
 * Owns the server's pieces in Impl and drives them in a fixed order. listen() opens and binds the
 * acceptor on the first loop, and run() moves it into a Listener and runs the loops until stop().
 * The destructor stops the loops before joining the context's blocking and transcriptions pools.
 */
#include "server/framework/local_server.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include "server/framework/listener.h"
#include "server/framework/network_loops.h"
#include "server/framework/server_context.h"

namespace quellvox::server {
struct LocalServer::Impl {
  Impl(const RouteTable& routes, std::shared_ptr<config::AppState> state)
      : context(std::make_shared<ServerContext>(routes, std::move(state))),
        acceptor(loops.first()) {}

  // Members are initialised in declaration order, so loops exists before acceptor is constructed
  // on loops.first().
  NetworkLoops loops;
  std::shared_ptr<ServerContext> context;
  boost::asio::ip::tcp::acceptor acceptor;
  std::uint16_t port = 0;
};

LocalServer::LocalServer(const RouteTable& routes, std::shared_ptr<config::AppState> state)
    : impl_(std::make_unique<Impl>(routes, std::move(state))) {}

LocalServer::~LocalServer() {
  stop();
  impl_->context->blocking.join();
  impl_->context->transcriptions.join();
}

Status LocalServer::listen(std::uint16_t port) {
  const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), port);
  boost::system::error_code error;
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), error);
  // reuse_address lets a port whose earlier connections are still in TIME_WAIT be bound again.
  if (!error) acceptor.set_option(boost::asio::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
  if (error) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    return Error{error.message()};
  }
  // With port 0 the system picks the port, and local_endpoint reports which one it chose.
  impl_->port = acceptor.local_endpoint(error).port();
  return {};
}

std::uint16_t LocalServer::port() const { return impl_->port; }

void LocalServer::run(unsigned threads) {
  auto listener = std::make_shared<Listener>(impl_->loops, std::move(impl_->acceptor), impl_->context);
  // Accepting starts once every loop is there to take connections.
  boost::asio::post(impl_->loops.first(), [listener] { listener->run(); });
  impl_->loops.run(threads);
}

void LocalServer::stop() { impl_->loops.stop(); }

}  // namespace quellvox::server
