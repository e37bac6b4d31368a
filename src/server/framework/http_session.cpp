#include "server/framework/http_session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/core/string.hpp>

#include <chrono>

#include "common/overloaded.h"
#include "platform/peer_state.h"
#include "server/framework/client_watch.h"
#include "server/framework/cors_policy.h"
#include "server/framework/run_blocking.h"

namespace quellvox::server {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;

// A request must arrive whole, and an answer be taken whole, within this time.
constexpr std::chrono::seconds kTransferTimeout{30};
// The request line and header fields together.
constexpr std::uint32_t kMaxHeaderBytes = 64 * 1024;
// How long a closing connection still takes in what the client sends.
constexpr std::chrono::seconds kLingerTimeout{5};
constexpr std::size_t kDrainChunkBytes = 64 * 1024;

}  // namespace

HttpSession::HttpSession(beast::tcp_stream stream, beast::flat_buffer buffer, std::shared_ptr<ServerContext> context)
    : stream_(std::move(stream)),
      buffer_(std::move(buffer)),
      context_(std::move(context)),
      deadline_(stream_.get_executor(), [this] {
        // What is under way ends with an error, and the connection with it.
        beast::error_code ignored;
        stream_.socket().close(ignored);
      }) {}

void HttpSession::run() {
  boost::asio::dispatch(stream_.get_executor(), beast::bind_front_handler(&HttpSession::read_header, shared_from_this()));
}

void HttpSession::read_header() {
  parser_.emplace();
  parser_->header_limit(kMaxHeaderBytes);
  parser_->body_limit(kMaxBodyBytes);
  deadline_.expires_after(kTransferTimeout, shared_from_this());
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_header(error); });
}

void HttpSession::on_header(beast::error_code error) {
  // A "content-length" past the limit is refused before any of the body is read.
  if (error == http::error::body_limit) return handle_request(true);
  if (error) return refuse_malformed(error);
  if (parser_->is_done()) return handle_request(false);
  const auto& request = parser_->get();
  if (beast::iequals(request[http::field::expect], "100-continue")) {
    // The client waits for this before it sends the body.
    auto go_ahead = std::make_shared<http::response<http::empty_body>>(http::status::continue_, request.version());
    http::async_write(stream_, *go_ahead,
                      [self = shared_from_this(), go_ahead](beast::error_code write_error, std::size_t) {
                        if (write_error) return self->close();
                        self->read_body();
                      });
    return;
  }
  read_body();
}

void HttpSession::read_body() {
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_body(error); });
}

void HttpSession::on_body(beast::error_code error) {
  if (error == http::error::body_limit) return handle_request(true);
  if (error) return refuse_malformed(error);
  handle_request(false);
}

void HttpSession::handle_request(bool body_over_limit) {
  // A body cut short leaves the rest of it unread, so the connection cannot carry
  // another request after the answer.
  const bool keep_alive = !body_over_limit && parser_->get().keep_alive();
  Dispatch dispatch = context_->router.dispatch(to_http_request(parser_->get(), body_over_limit));
  deadline_.expires_never();
  std::visit(Overloaded{
                 [&](HttpReply& reply) { send(std::move(reply), keep_alive); },
                 [&](BlockingCall& call) {
                   // The session outlives the watch: the reply's handler holds the one and
                   // stops the other.
                   auto watch = ClientWatch::start(
                       stream_.get_executor(),
                       [this] { return platform::peer_hung_up(stream_.socket().native_handle()); },
                       [this] { abandon(); });
                   run_blocking(*context_, stream_.get_executor(), std::move(call), std::move(watch),
                                [self = shared_from_this(), keep_alive](HttpReply reply) {
                                  if (reply.unanswered) return self->abandon();
                                  self->send(std::move(reply), keep_alive);
                                });
                 },
                 [&](WebSocketUpgrade& upgrade) {
                   // The route's WebSocket session answers the handshake and owns the connection
                   // from here, with what the client has sent past the upgrade request.
                   upgrade.route.start(std::move(stream_), std::move(buffer_), parser_->release(), context_);
                 },
             },
             dispatch);
}

void HttpSession::send(HttpReply reply, bool keep_alive) {
  response_.emplace(to_beast_response(std::move(reply), parser_->get().version(), keep_alive));
  deadline_.expires_after(kTransferTimeout, shared_from_this());
  http::async_write(stream_, *response_, [self = shared_from_this(), keep_alive](beast::error_code error, std::size_t) {
    self->on_write(keep_alive, error);
  });
}

void HttpSession::on_write(bool keep_alive, beast::error_code error) {
  response_.reset();
  if (error || !keep_alive) return close();
  read_header();
}

void HttpSession::refuse_malformed(beast::error_code error) {
  // A client that went away, closed between requests or ran out of time gets nothing.
  if (error.category() != http::make_error_code(http::error::bad_target).category() ||
      error == http::error::end_of_stream || error == http::error::partial_message) {
    return close();
  }
  HttpReply reply;
  reply.status = error == http::error::header_limit ? 431 : 400;
  add_cors_headers(reply);
  response_.emplace(to_beast_response(std::move(reply), 11, false));
  deadline_.expires_after(kTransferTimeout, shared_from_this());
  http::async_write(stream_, *response_,
                    [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
}

void HttpSession::close() {
  // Closing with unread input would reset the connection and could destroy the answer
  // before the client reads it (a refused body is still on its way): stop sending, then
  // read and drop what still comes, for a while.
  beast::error_code ignored;
  stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  deadline_.expires_after(kLingerTimeout, shared_from_this());
  drain();
}

void HttpSession::abandon() {
  // The client has gone: its descriptor goes at once, and nothing is written.
  deadline_.expires_never();
  beast::error_code ignored;
  stream_.socket().close(ignored);
}

void HttpSession::drain() {
  buffer_.clear();
  stream_.async_read_some(buffer_.prepare(kDrainChunkBytes),
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                            if (!error) self->drain();
                          });
}

}  // namespace quellvox::server
