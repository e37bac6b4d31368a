/*
 * Implements the engine's load queue. add and add_reload place shared Entry records in a list
 * under one mutex; the serve loop takes them one at a time and runs them outside the lock, and
 * waiters block on one condition variable until their entry is marked ended. A Place ties a waiter
 * to its entry, and destroying one whose entry has not begun takes that entry out of line, except
 * for reloads.
 */
#include "models/load_sequence.h"

#include <algorithm>
#include <utility>

namespace quellvox::models {

namespace {

// Storage whose destructor leaves the sequence alone, as the engine slot's does.
union SequenceStorage {
  SequenceStorage() : sequence() {}
  ~SequenceStorage() {}
  LoadSequence sequence;
};

SequenceStorage sequence_storage;

}  // namespace

LoadSequence& ENGINE_LOAD_SEQUENCE = sequence_storage.sequence;

LoadSequence::Place::Place(LoadSequence& sequence, std::shared_ptr<Entry> entry)
    : sequence_(&sequence), entry_(std::move(entry)) {}

LoadSequence::Place::Place(Place&& other) noexcept
    : sequence_(std::exchange(other.sequence_, nullptr)), entry_(std::move(other.entry_)) {}

LoadSequence::Place::~Place() {
  // A moved-from Place has a null sequence, so only the Place that last received the entry acts;
  // leaving after the load has begun or ended changes nothing.
  if (sequence_ != nullptr) sequence_->leave(*entry_);
}

LoadSequence::Place LoadSequence::add(Load load, std::optional<std::string> activated_model) {
  auto entry = std::make_shared<Entry>();
  entry->load = std::move(load);
  entry->activated_model = std::move(activated_model);
  std::lock_guard guard(mutex_);
  return put_in_line(std::move(entry));
}

LoadSequence::Place LoadSequence::add_reload(Load load) {
  // Made before the lock, and let go unused when a reload in line takes `load` over.
  auto entry = std::make_shared<Entry>();
  entry->runs_unwaited = true;
  std::lock_guard guard(mutex_);
  if (waiting_reload_ != nullptr) {
    waiting_reload_->load = std::move(load);
    // splice moves the waiting reload to the back without invalidating its stored iterator; the
    // entry made above is dropped, and both Places share the one reload.
    line_.splice(line_.end(), line_, waiting_reload_->place);
    return Place(*this, waiting_reload_);
  }
  entry->load = std::move(load);
  waiting_reload_ = entry;
  return put_in_line(std::move(entry));
}

LoadSequence::Place LoadSequence::put_in_line(std::shared_ptr<Entry> entry) {
  entry->place = line_.insert(line_.end(), entry);
  moved_.notify_all();
  return Place(*this, std::move(entry));
}

// A default stop_token is never stopped, so the inner wait always returns a value.
Status LoadSequence::wait(Place place) { return *wait(std::move(place), std::stop_token{}); }

std::optional<Status> LoadSequence::wait(Place place, const std::stop_token& stop) {
  Entry& entry = *place.entry_;
  std::unique_lock lock(mutex_);
  // When stop comes first, nothing is returned, and once this call's Place is destroyed its
  // destructor takes an entry that has not begun out of line.
  if (!moved_.wait(lock, stop, [&] { return entry.ended; })) return std::nullopt;
  if (entry.failure) std::rethrow_exception(entry.failure);
  return entry.outcome;
}

Status LoadSequence::run(Load load) { return wait(add(std::move(load))); }

bool LoadSequence::activation_in_line(std::string_view model) {
  std::lock_guard guard(mutex_);
  const auto activates = [&](const std::shared_ptr<Entry>& entry) {
    return entry != nullptr && entry->activated_model == model;
  };
  return activates(running_) || std::any_of(line_.begin(), line_.end(), activates);
}

void LoadSequence::serve(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested() && moved_.wait(lock, stop, [&] { return !line_.empty(); })) {
    running_ = std::move(line_.front());
    line_.pop_front();
    running_->out_of_line = true;
    if (waiting_reload_ == running_) waiting_reload_ = nullptr;
    Load load = std::move(running_->load);
    // The lock is released while the load runs, so others can add, wait or leave meanwhile; a
    // leave then finds out_of_line set and does nothing.
    lock.unlock();
    Status outcome;
    std::exception_ptr failure;
    try {
      outcome = load();
    } catch (...) {
      failure = std::current_exception();
    }
    load = nullptr;  // what the load holds goes before its waiters hear of its end
    lock.lock();
    running_->outcome = std::move(outcome);
    running_->failure = std::move(failure);
    running_->ended = true;
    running_ = nullptr;
    moved_.notify_all();
  }
}

void LoadSequence::leave(Entry& entry) noexcept {
  std::lock_guard guard(mutex_);
  if (entry.out_of_line || entry.runs_unwaited) return;
  line_.erase(entry.place);
  entry.out_of_line = true;
}

}  // namespace quellvox::models
