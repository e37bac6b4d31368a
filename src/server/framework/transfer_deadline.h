#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace quellvox::server {

// A connection's deadline for its transfers, moved by every request without touching a
// timer. The connection's one timer sleeps until the earliest deadline it was armed for;
// when it wakes to find the deadline moved later, it sleeps again until then. So a
// connection that keeps its requests coming costs one timer wake-up per timeout period,
// not a timer armed and cancelled for each read and write.
class TransferDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  // `on_expiry` runs on `executor` once, when the deadline set last passes: each
  // expires_after replaces the deadline before it, and expires_never clears it.
  TransferDeadline(const boost::asio::any_io_executor& executor, std::function<void()> on_expiry);

  // The transfers must end `timeout` from now. `owner` holds this deadline: the timer
  // keeps only a weak reference to it, so a pending wake-up neither keeps the owner alive
  // nor reaches it once it is gone.
  void expires_after(Clock::duration timeout, const std::shared_ptr<void>& owner);
  // No deadline until the next expires_after.
  void expires_never() { deadline_ = Clock::time_point::max(); }

 private:
  void arm(const std::shared_ptr<void>& owner);
  void on_wake(const std::shared_ptr<void>& owner);

  boost::asio::steady_timer timer_;
  std::function<void()> on_expiry_;
  Clock::time_point deadline_ = Clock::time_point::max();
  bool armed_ = false;
};

}  // namespace quellvox::server
