#include "server/framework/transfer_deadline.h"

#include <utility>

namespace quellvox::server {

TransferDeadline::TransferDeadline(const boost::asio::any_io_executor& executor, std::function<void()> on_expiry)
    : timer_(executor), on_expiry_(std::move(on_expiry)) {}

void TransferDeadline::expires_after(Clock::duration timeout, const std::shared_ptr<void>& owner) {
  deadline_ = Clock::now() + timeout;
  // A timer that wakes no later than the new deadline moves on to it by itself.
  if (armed_ && timer_.expiry() <= deadline_) return;
  arm(owner);
}

void TransferDeadline::arm(const std::shared_ptr<void>& owner) {
  armed_ = true;
  timer_.expires_at(deadline_);  // a wait already pending ends as cancelled
  timer_.async_wait([this, weak_owner = std::weak_ptr<void>(owner)](boost::system::error_code error) {
    const std::shared_ptr<void> alive = weak_owner.lock();
    // Cancelled waits belong to a timer that was armed again, or is going with its owner.
    if (alive == nullptr || error) return;
    on_wake(alive);
  });
}

void TransferDeadline::on_wake(const std::shared_ptr<void>& owner) {
  armed_ = false;
  if (deadline_ == Clock::time_point::max()) return;
  if (Clock::now() < deadline_) return arm(owner);
  expires_never();
  on_expiry_();
}

}  // namespace quellvox::server
