#pragma once

#include <chrono>
#include <mutex>
#include <stop_token>

namespace quellvox {

// Takes `lock`'s mutex, waiting until it is free or `stop` is requested, whichever comes
// first; false when the wait was stopped. A stop is seen within a tenth of a second.
inline bool lock_unless_stopped(std::unique_lock<std::timed_mutex>& lock, const std::stop_token& stop) {
  constexpr std::chrono::milliseconds kStopCheck{100};
  // Against the system clock, which waits through pthread_mutex_timedlock: the steady
  // clock's pthread_mutex_clocklock is unknown to ThreadSanitizer, which then takes every
  // later unlock for a fault. A clock step only lengthens or shortens one check.
  while (!lock.try_lock_until(std::chrono::system_clock::now() + kStopCheck)) {
    if (stop.stop_requested()) return false;
  }
  return true;
}

}  // namespace quellvox
