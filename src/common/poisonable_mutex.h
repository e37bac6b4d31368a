#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "common/stoppable_lock.h"

namespace quellvox {

// A value behind one mutex that remembers a holder leaving by an exception. The mark
// is set under the lock when an exception unwinds a guard, is never cleared, and is
// only shown: each user decides what a poisoned value still allows.
template <typename T>
class PoisonableMutex {
 public:
  constexpr PoisonableMutex() = default;
  explicit PoisonableMutex(T value) : value_(std::move(value)) {}
  PoisonableMutex(const PoisonableMutex&) = delete;
  PoisonableMutex& operator=(const PoisonableMutex&) = delete;

  // Holds the lock for its lifetime; marks the value poisoned when an exception that
  // started while it held the lock unwinds it.
  class Guard {
   public:
    // Blocks until the value is free.
    explicit Guard(PoisonableMutex& owner) : Guard(owner, std::unique_lock(owner.mutex_)) {}
    Guard(Guard&&) = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
    }

    T& value() const { return owner_->value_; }
    bool poisoned() const { return owner_->poisoned_; }

   private:
    friend class PoisonableMutex;
    Guard(PoisonableMutex& owner, std::unique_lock<std::timed_mutex> held)
        : owner_(&owner), lock_(std::move(held)), exceptions_at_entry_(std::uncaught_exceptions()) {}

    PoisonableMutex* owner_;
    std::unique_lock<std::timed_mutex> lock_;
    int exceptions_at_entry_;
  };

  // Blocks until the value is free.
  Guard lock() { return Guard(*this); }

  // Waits until the value is free or `stop` is requested; nothing when the wait stopped.
  std::optional<Guard> lock(const std::stop_token& stop) {
    std::unique_lock held(mutex_, std::defer_lock);
    if (!lock_unless_stopped(held, stop)) return std::nullopt;
    return Guard(*this, std::move(held));
  }

 private:
  std::timed_mutex mutex_;
  T value_{};
  bool poisoned_ = false;  // written and read only under mutex_
};

}  // namespace quellvox
