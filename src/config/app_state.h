#pragma once

#include <optional>
#include <stop_token>
#include <utility>

#include "common/poisonable_mutex.h"
#include "config/app_config.h"

namespace quellvox::config {

// The configuration in force while the program runs, behind one mutex. A holder
// that leaves with an exception marks the lock poisoned; later holders see the mark.
class AppState {
 public:
  explicit AppState(AppConfig config) : shared_(std::move(config)) {}

  class Lock {
   public:
    explicit Lock(PoisonableMutex<AppConfig>::Guard guard) : guard_(std::move(guard)) {}

    AppConfig& config() { return guard_.value(); }
    bool poisoned() const { return guard_.poisoned(); }

   private:
    PoisonableMutex<AppConfig>::Guard guard_;
  };

  // Blocks until the configuration is free.
  Lock lock() { return Lock(shared_.lock()); }

  // Waits until the configuration is free or `stop` is requested; nothing when the wait
  // stopped: for a request whose client has gone.
  std::optional<Lock> lock(const std::stop_token& stop) {
    auto guard = shared_.lock(stop);
    if (!guard) return std::nullopt;
    return Lock(std::move(*guard));
  }

 private:
  PoisonableMutex<AppConfig> shared_;
};

}  // namespace quellvox::config
