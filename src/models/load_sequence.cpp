#include "models/load_sequence.h"

namespace quellvox::models {

LoadSequence ENGINE_LOAD_SEQUENCE;

Status LoadSequence::run(Ticket ticket, const std::function<Status()>& load) {
  std::lock_guard guard(running_);
  if (ticket < newest_loaded_) return {};
  Status loaded = load();
  if (loaded) newest_loaded_ = ticket;
  return loaded;
}

}  // namespace quellvox::models
