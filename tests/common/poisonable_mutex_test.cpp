/*
 * Tests when PoisonableMutex<std::string> becomes poisoned. Only a guard destroyed by an exception
 * thrown after the lock was taken sets the mark. A handled exception, an exception already
 * unwinding when the lock was taken, and a guard whose lock was moved away leave it clear. The
 * mark survives the release of the lock, and the value stays readable. The stop-token overload of
 * lock returns an empty result once a stop is requested, or a guard once the value is free.
 * Cross-thread checks use std::async so that each one takes the lock afresh.
 */
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "common/poisonable_mutex.h"

namespace quellvox {
namespace {

using Shared = PoisonableMutex<std::string>;

// Leaves a guard by an exception, as a failing holder would.
void fail_while_holding(Shared& shared) {
  // The guard's destructor runs while the throw below unwinds the try block, which is what should
  // mark the mutex. The value is written first so the test can later see the half-written state.
  try {
    auto guard = shared.lock();
    guard.value() = "half written";
    throw std::runtime_error("failure inside");
  } catch (const std::runtime_error&) {
  }
}

// Whether another thread, taking the lock afresh, sees the mark.
bool poisoned_as_seen_elsewhere(Shared& shared) {
  // std::launch::async forces a new thread. The guard is taken and dropped inside the lambda, and
  // get() waits for the result.
  return std::async(std::launch::async, [&] { return shared.lock().poisoned(); }).get();
}

TEST(PoisonableMutex, OnlyAnExceptionLeavingAHolderMarksIt) {
  Shared shared("start");
  { shared.lock().value() = "changed"; }
  {
    // The exception below is thrown and caught while this guard is alive, but the guard itself is
    // destroyed normally at the end of the block.
    auto guard = shared.lock();
    try {
      throw std::runtime_error("handled inside");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_FALSE(poisoned_as_seen_elsewhere(shared));

  fail_while_holding(shared);
  EXPECT_TRUE(poisoned_as_seen_elsewhere(shared)) << "the lock is released, the mark stays";
  auto guard = shared.lock();
  EXPECT_TRUE(guard.poisoned());
  EXPECT_EQ(guard.value(), "half written") << "the value stays reachable";
}

// Takes and releases the lock while an exception is already unwinding.
struct HoldsDuringUnwinding {
  Shared& shared;
  // This destructor runs during unwinding of the exception thrown in the test, so the lock is
  // taken and released after that exception has already started.
  ~HoldsDuringUnwinding() { shared.lock().value() = "written while unwinding"; }
};

TEST(PoisonableMutex, AnExceptionThatStartedBeforeTheLockDoesNotMarkIt) {
  Shared shared;
  try {
    HoldsDuringUnwinding holder{shared};
    throw std::runtime_error("unrelated failure");
  } catch (const std::runtime_error&) {
  }
  auto guard = shared.lock();
  EXPECT_EQ(guard.value(), "written while unwinding");
  EXPECT_FALSE(guard.poisoned());
}

TEST(PoisonableMutex, AGuardThatHandedItsLockOnDoesNotMarkIt) {
  Shared shared;
  std::optional<Shared::Guard> kept;
  try {
    auto guard = shared.lock();
    // After the move, the local guard holds no lock. Its destruction during the throw must not
    // mark the mutex, while `kept` still holds the lock.
    kept.emplace(std::move(guard));
    throw std::runtime_error("leaves only the emptied guard");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(kept->poisoned());
  // Resetting the optional releases the lock so that the helper's thread can take it.
  kept.reset();
  EXPECT_FALSE(poisoned_as_seen_elsewhere(shared));
}

TEST(PoisonableMutex, AWaitWithAStopTokenEndsWhenTheStopIsRequestedOrTheValueIsFree) {
  Shared shared("held");
  // `holder` keeps the value locked, so both async waiters start out blocked.
  std::optional<Shared::Guard> holder(shared.lock());

  std::stop_source given_up;
  auto stopped = std::async(std::launch::async, [&] { return shared.lock(given_up.get_token()).has_value(); });
  std::stop_source never;
  auto waiting = std::async(std::launch::async, [&] {
    auto guard = shared.lock(never.get_token());
    return guard ? guard->value() : std::string("no guard");
  });
  // Only `given_up` is stopped, so `stopped` must return an empty result even though `holder`
  // still holds the lock.
  given_up.request_stop();
  EXPECT_FALSE(stopped.get()) << "the stopped wait ends while the value is still held";
  holder->value() = "released";
  // Releasing the lock lets `waiting` acquire it and return the text written just before the
  // release.
  holder.reset();
  EXPECT_EQ(waiting.get(), "released");
  EXPECT_FALSE(poisoned_as_seen_elsewhere(shared));
}

}  // namespace
}  // namespace quellvox
