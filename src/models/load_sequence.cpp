#include "models/load_sequence.h"

#include "common/stoppable_lock.h"

namespace quellvox::models {

LoadSequence ENGINE_LOAD_SEQUENCE;

Status LoadSequence::run(Ticket ticket, const std::function<Status()>& load) {
  return *run(ticket, std::stop_token{}, load);
}

std::optional<Status> LoadSequence::run(Ticket ticket, const std::stop_token& stop,
                                        const std::function<Status()>& load) {
  std::unique_lock guard(running_, std::defer_lock);
  if (!lock_unless_stopped(guard, stop)) return std::nullopt;
  if (ticket < newest_loaded_) return Status{};
  Status loaded = load();
  if (loaded) newest_loaded_ = ticket;
  return loaded;
}

}  // namespace quellvox::models
