#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "common/poisonable_mutex.h"
#include "config/app_config.h"

namespace quellvox::config {

// What a load of the active model takes from the configuration.
struct ActiveModel {
  std::string name;
  std::int32_t gpu_device = 0;
};

// The configuration in force while the program runs, behind one mutex. A holder
// that leaves with an exception marks the lock poisoned; later holders see the mark.
class AppState {
  struct Shared {
    AppConfig config;
    std::uint64_t active_model_edits = 0;
  };

 public:
  explicit AppState(AppConfig config) : shared_(Shared{std::move(config)}) {}

  class Lock {
   public:
    explicit Lock(PoisonableMutex<Shared>::Guard guard) : guard_(std::move(guard)) {}

    AppConfig& config() { return guard_.value().config; }
    bool poisoned() const { return guard_.poisoned(); }

    // How many times a client has set the active model outright, without a load. An
    // activation notes it when it is asked for and stores its model after the load only
    // if the count is still the same, so such a change stands over an activation asked
    // for before it.
    std::uint64_t& active_model_edits() { return guard_.value().active_model_edits; }

   private:
    PoisonableMutex<Shared>::Guard guard_;
  };

  // Blocks until the configuration is free.
  Lock lock() { return Lock(shared_.lock()); }

  // The active model and the stored device, read together.
  ActiveModel active_model() {
    Lock held = lock();
    return {held.config().active_model, held.config().gpu_device};
  }

  // Waits until the configuration is free or `stop` is requested; nothing when the wait
  // stopped: for a request whose client has gone.
  std::optional<Lock> lock(const std::stop_token& stop) {
    auto guard = shared_.lock(stop);
    if (!guard) return std::nullopt;
    return Lock(std::move(*guard));
  }

 private:
  PoisonableMutex<Shared> shared_;
};

}  // namespace quellvox::config
