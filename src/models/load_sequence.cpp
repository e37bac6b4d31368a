#include "models/load_sequence.h"

#include <utility>

namespace quellvox::models {

LoadSequence ENGINE_LOAD_SEQUENCE;

LoadSequence::Ticket::Ticket(Ticket&& other) noexcept
    : sequence_(std::exchange(other.sequence_, nullptr)), number_(other.number_) {}

LoadSequence::Ticket::~Ticket() {
  if (sequence_ != nullptr) sequence_->give_up(number_);
}

LoadSequence::Ticket LoadSequence::take_ticket() {
  std::lock_guard guard(mutex_);
  return Ticket(*this, ++taken_);
}

Status LoadSequence::run(Ticket ticket, const std::function<Status()>& load) {
  return *run(std::move(ticket), std::stop_token{}, load);
}

std::optional<Status> LoadSequence::run(Ticket ticket, const std::stop_token& stop,
                                        const std::function<Status()>& load) {
  const Ticket place = std::move(ticket);  // gives the turn on when this returns
  {
    std::unique_lock lock(mutex_);
    if (!turn_moved_.wait(lock, stop, [&] { return turn_ == place.number_; })) return std::nullopt;
  }
  return load();
}

void LoadSequence::give_up(std::uint64_t number) {
  {
    std::lock_guard guard(mutex_);
    if (number != turn_) {
      given_up_.insert(number);
      return;
    }
    ++turn_;
    while (given_up_.erase(turn_) > 0) ++turn_;
  }
  turn_moved_.notify_all();
}

}  // namespace quellvox::models
