#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>

#include "common/result.h"

namespace quellvox::models {

// Keeps the engine and the configuration in line with the decisions that load a model,
// however their requests overlap. Whoever decides to load a model (an activation, a
// device change, the start-up preload) takes a ticket at that moment; the loads then run
// one at a time in the order of their tickets, whatever order their threads come in. A
// load reads and stores what it needs at its turn (a device change reloads the model
// stored by the loads before it; an activation stores its name once its model is in), so
// each load sees the outcome of every decision made before its own.
class LoadSequence {
 public:
  // A place in line. One that goes unused, or whose wait was stopped, gives its place up
  // when it goes, and the loads behind it move up.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket();

   private:
    friend class LoadSequence;
    Ticket(LoadSequence& sequence, std::uint64_t number) : sequence_(&sequence), number_(number) {}

    LoadSequence* sequence_;
    std::uint64_t number_;
  };

  // A place behind every ticket taken before.
  Ticket take_ticket();

  // Waits until every older ticket has had its turn or given it up, then runs `load`. The
  // next ticket's turn comes once `load` has returned, whether it succeeded or not.
  Status run(Ticket ticket, const std::function<Status()>& load);

  // The same, but the wait for the turn ends when `stop` is requested: nothing is run
  // then, the place is given up, and nothing is returned. A load that has begun runs to
  // its end.
  std::optional<Status> run(Ticket ticket, const std::stop_token& stop, const std::function<Status()>& load);

 private:
  void give_up(std::uint64_t number);

  std::mutex mutex_;
  std::condition_variable_any turn_moved_;
  // All guarded by mutex_.
  std::uint64_t taken_ = 0;              // the newest ticket given out
  std::uint64_t turn_ = 1;               // the oldest ticket still in line
  std::set<std::uint64_t> given_up_;     // newer tickets than turn_ that have left the line
};

// The sequence of the process's speech engine.
extern LoadSequence ENGINE_LOAD_SEQUENCE;

}  // namespace quellvox::models
