#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include "config/app_config.h"

namespace quellvox::config {

// The configuration in force while the program runs, behind one mutex. A holder
// that leaves with an exception marks the lock poisoned; later holders see the mark.
class AppState {
 public:
  explicit AppState(AppConfig config) : config_(std::move(config)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  class Lock {
   public:
    explicit Lock(AppState& state)
        : state_(&state), guard_(state.mutex_), uncaught_(std::uncaught_exceptions()) {}
    Lock(Lock&&) = default;
    ~Lock() {
      if (guard_.owns_lock() && std::uncaught_exceptions() > uncaught_) state_->poisoned_ = true;
    }

    AppConfig& config() { return state_->config_; }
    bool poisoned() const { return state_->poisoned_; }

   private:
    AppState* state_;
    std::unique_lock<std::mutex> guard_;
    int uncaught_;
  };

  // Blocks until the configuration is free.
  Lock lock() { return Lock(*this); }

 private:
  std::mutex mutex_;
  AppConfig config_;
  bool poisoned_ = false;  // written and read only under mutex_
};

}  // namespace quellvox::config
