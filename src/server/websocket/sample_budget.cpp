/*
 * Counts the audio bytes held across sessions in one atomic total. A Share records what one holder
 * took and subtracts it on destruction or reassignment. A move hands the record over and empties
 * the source, so each byte is given back once.
 */
#include "server/websocket/sample_budget.h"

#include <limits>
#include <utility>

#include "platform/memory_limit.h"

namespace quellvox::server {

SampleBudget::Share::Share(Share&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

// The target's own bytes go back before it takes over the other's.
SampleBudget::Share& SampleBudget::Share::operator=(Share&& other) noexcept {
  if (this != &other) {
    give_back();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

SampleBudget::Share::~Share() { give_back(); }

void SampleBudget::Share::give_back() {
  if (budget_ != nullptr) budget_->used_.fetch_sub(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

bool SampleBudget::grow(Share& share, std::uint64_t bytes) {
  // grow never shrinks a share; a smaller request succeeds unchanged.
  if (bytes <= share.bytes_) return true;
  const std::uint64_t more = bytes - share.bytes_;
  std::uint64_t used = used_.load();
  do {
    // Compared as more > limit_ - used, so used + more cannot overflow.
    if (used > limit_ || more > limit_ - used) return false;
  } while (!used_.compare_exchange_weak(used, used + more));
  share.budget_ = this;
  share.bytes_ = bytes;
  return true;
}

SampleBudget& session_sample_budget() {
  // When usable memory is unknown, the limit is half the largest uint64.
  static SampleBudget budget(platform::usable_memory_bytes().value_or(std::numeric_limits<std::uint64_t>::max()) / 2);
  return budget;
}

}  // namespace quellvox::server
