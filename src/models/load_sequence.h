#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

#include "common/result.h"

namespace quellvox::models {

// Keeps the engine in line with the configuration when model loads overlap. Whoever
// decides which model to load (an activation storing the name, a device change storing
// the device, the start-up preload before it reads config.json) takes a ticket at that
// moment; the loads then run one at a time, and a load whose ticket is older than one
// that has already loaded is skipped, so the engine ends with the model of the newest
// decision whatever order the loads were started in.
class LoadSequence {
 public:
  using Ticket = std::uint64_t;

  // A place in line; each call gives a newer ticket than every call before it.
  Ticket take_ticket() { return next_ticket_.fetch_add(1) + 1; }

  // Runs `load` after any load that is running, unless a newer ticket has loaded by
  // then: that load is skipped and reports success, as if it had been replaced at once.
  Status run(Ticket ticket, const std::function<Status()>& load);

  // The same, but the wait for a running load ends when `stop` is requested: nothing is
  // loaded then, and nothing is returned.
  std::optional<Status> run(Ticket ticket, const std::stop_token& stop, const std::function<Status()>& load);

 private:
  std::atomic<Ticket> next_ticket_{0};
  std::timed_mutex running_;
  Ticket newest_loaded_ = 0;  // guarded by running_
};

// The sequence of the process's speech engine.
extern LoadSequence ENGINE_LOAD_SEQUENCE;

}  // namespace quellvox::models
