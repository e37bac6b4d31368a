#pragma once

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

 private:
  PoisonableMutex<AppConfig> shared_;
};

}  // namespace quellvox::config
