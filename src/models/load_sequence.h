#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quellvox::models {

// Keeps the engine and the configuration in line with the decisions that load a model,
// however their requests overlap. Whoever decides to load a model (an activation, a
// device change, the start-up preload) puts its load in line at that moment; one thread,
// the sequence's server, then runs the loads one at a time in the order they came. Those
// who asked only wait for the outcome, and may stop waiting: nobody holds a thread for a
// load in line but the server.
//
// A load reads what it stands for when it is put in line and what the loads before it
// leave at its turn: an activation notes the device stored when it asks and stores its
// name once its model is in; a device reload and the preload read the active model and
// the device at their turn, so each loads what the loads before it have left.
class LoadSequence {
 public:
  using Load = std::function<Status()>;

 private:
  struct Entry;

 public:
  // A load in line, as one who waits for it holds it. A load put in line by add() whose
  // place goes before its turn has come is taken out of line and never runs; a reload
  // stays in line, waited for or not.
  class [[nodiscard]] Place {
   public:
    Place(Place&& other) noexcept;
    Place& operator=(Place&&) = delete;
    ~Place();

   private:
    friend class LoadSequence;
    Place(LoadSequence& sequence, std::shared_ptr<Entry> entry);

    LoadSequence* sequence_;
    std::shared_ptr<Entry> entry_;
  };

  // Puts `load` in line behind every load put in line before it. `activated_model` names
  // the model the load activates, when it is an activation.
  Place add(Load load, std::optional<std::string> activated_model = std::nullopt);

  // Puts a reload of the engine in line, to run whether anyone waits for it or not. A
  // reload still waiting for its turn is superseded: it leaves its place and takes this
  // one, with `load`, so that its waiters get this reload's outcome and it runs once.
  Place add_reload(Load load);

  // Waits for the load's end and returns its outcome. A load that threw rethrows here.
  Status wait(Place place);

  // The same, but the wait ends when `stop` is requested, with nothing returned: a load
  // that has not begun is taken out of line then (a reload stays), and one that has runs
  // to its end on the server.
  std::optional<Status> wait(Place place, const std::stop_token& stop);

  // Puts `load` in line and waits for its outcome.
  Status run(Load load);

  // Whether an activation of `model` is in line or running: it may still store `model`.
  bool activation_in_line(std::string_view model);

  // The server: runs the loads in line, in order, until `stop` is requested; a load that
  // has begun runs to its end first.
  void serve(const std::stop_token& stop = {});

 private:
  struct Entry {
    Load load;
    std::optional<std::string> activated_model;
    bool runs_unwaited = false;  // a device reload
    // All below guarded by the sequence's mutex.
    bool out_of_line = false;  // begun, or left before its turn
    bool ended = false;
    Status outcome;
    std::exception_ptr failure;
    std::list<std::shared_ptr<Entry>>::iterator place;  // in line_ until it begins
  };

  Place put_in_line(std::shared_ptr<Entry> entry);
  // Takes the entry out of line, unless it is out already or runs unwaited.
  void leave(Entry& entry) noexcept;

  std::mutex mutex_;
  std::condition_variable_any moved_;  // a load put in line or ended
  // All guarded by mutex_.
  std::list<std::shared_ptr<Entry>> line_;
  std::shared_ptr<Entry> running_;
  std::shared_ptr<Entry> waiting_reload_;  // the reload in line_, if there is one
};

// The sequence of the process's speech engine. It is never destroyed, so that a load that
// runs while the process exits never meets a torn-down sequence.
extern LoadSequence& ENGINE_LOAD_SEQUENCE;

}  // namespace quellvox::models
