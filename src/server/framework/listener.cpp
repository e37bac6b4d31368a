/*
 * Keeps one accept pending on the acceptor at a time. Each accepted socket is already bound to the
 * loop that loops_.next() picked; it goes to a new ProtocolDetector and the next accept is issued
 * at once. A cancelled accept ends the chain, and a connection dropped before acceptance just
 * retries. Any other error is logged and retried after kAcceptErrorPause, so a lasting failure
 * does not spin.
 */
#include "server/framework/listener.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/bind_handler.hpp>

#include <chrono>

#include "log/log.h"
#include "server/framework/protocol_detector.h"

namespace quellvox::server {
namespace {

// How long accepting rests after an error such as running out of file descriptors.
constexpr std::chrono::seconds kAcceptErrorPause{1};

bool is_dropped_connection(const boost::system::error_code& error) {
  return error == boost::asio::error::connection_refused || error == boost::asio::error::connection_aborted ||
         error == boost::asio::error::connection_reset;
}

}  // namespace

Listener::Listener(NetworkLoops& loops, boost::asio::ip::tcp::acceptor acceptor, std::shared_ptr<ServerContext> context)
    : loops_(loops), acceptor_(std::move(acceptor)), pause_(acceptor_.get_executor()), context_(std::move(context)) {}

void Listener::run() { accept(); }

void Listener::accept() {
  acceptor_.async_accept(loops_.next(),
                         boost::beast::bind_front_handler(&Listener::on_accept, shared_from_this()));
}

void Listener::on_accept(boost::system::error_code error, boost::asio::ip::tcp::socket socket) {
  if (error == boost::asio::error::operation_aborted) return;  // the server is stopping
  if (error) {
    // A client that gave up during the handshake affects only its own connection, so accepting
    // resumes without a pause.
    if (is_dropped_connection(error)) return accept();
    log::error(log::target::kServer, "accept error: {}", error.message());
    pause_.expires_after(kAcceptErrorPause);
    pause_.async_wait([self = shared_from_this()](boost::system::error_code wait_error) {
      if (!wait_error) self->accept();
    });
    return;
  }
  std::make_shared<ProtocolDetector>(std::move(socket), context_)->run();
  accept();
}

}  // namespace quellvox::server
