#pragma once

#include <exception>
#include <mutex>
#include <utility>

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
    explicit Guard(PoisonableMutex& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}
    Guard(Guard&&) = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
    }

    T& value() const { return owner_->value_; }
    bool poisoned() const { return owner_->poisoned_; }

   private:
    PoisonableMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  // Blocks until the value is free.
  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  T value_{};
  bool poisoned_ = false;  // written and read only under mutex_
};

}  // namespace quellvox
