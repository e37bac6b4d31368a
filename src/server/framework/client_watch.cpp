/*
 * Polls whether a client has gone on a repeating timer and, on a yes, emits a terminal
 * cancellation through its signal, then runs the on-gone callback; each pending wait holds the
 * watch alive.
 */
#include "server/framework/client_watch.h"

#include <utility>

namespace quellvox::server {

std::shared_ptr<ClientWatch> ClientWatch::start(boost::asio::any_io_executor executor, std::function<bool()> gone,
                                                std::function<void()> on_gone) {
  auto watch = std::make_shared<ClientWatch>(std::move(executor), std::move(gone), std::move(on_gone));
  // Armed after construction, as shared_from_this needs the owning shared_ptr to exist.
  watch->look_in_later();
  return watch;
}

ClientWatch::ClientWatch(boost::asio::any_io_executor executor, std::function<bool()> gone,
                         std::function<void()> on_gone)
    : timer_(std::move(executor)), gone_(std::move(gone)), on_gone_(std::move(on_gone)) {}

void ClientWatch::stop() {
  stopped_ = true;
  timer_.cancel();
}

void ClientWatch::look_in_later() {
  timer_.expires_after(kInterval);
  timer_.async_wait([self = shared_from_this()](const boost::system::error_code&) {
    // stop() cancels the timer, whose handler still runs once with an error; this flag, not the
    // error code, ends the loop.
    if (self->stopped_) return;
    if (!self->gone_()) return self->look_in_later();
    self->found_gone_ = true;
    // Reaches the work through the slot it was given.
    self->signal_.emit(boost::asio::cancellation_type::terminal);
    if (self->on_gone_) self->on_gone_();
  });
}

}  // namespace quellvox::server
