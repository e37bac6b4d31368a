#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quellvox::testing {

// Waits until `condition` holds, checking every few milliseconds; false only when it
// still does not hold after a minute, which means the awaited step never happens.
inline bool eventually(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace quellvox::testing
