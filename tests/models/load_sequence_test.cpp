#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "models/load_sequence.h"

namespace quellvox::models {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Stands in for the engine: records the loads in the order they ran.
class FakeEngine {
 public:
  LoadSequence::Load load(const std::string& model, bool succeeds = true) {
    return [this, model, succeeds]() -> Status {
      std::lock_guard guard(mutex_);
      ran_.push_back(model);
      if (!succeeds) return Error{"Unknown model: " + model};
      return {};
    };
  }
  std::vector<std::string> ran() const {
    std::lock_guard guard(mutex_);
    return ran_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> ran_;
};

// A load that runs until the test lets it end.
class HeldLoad {
 public:
  LoadSequence::Load load(FakeEngine& engine, const std::string& model) {
    return [this, inner = engine.load(model)] {
      inside_.set_value();
      may_end_.wait();
      return inner();
    };
  }
  void wait_until_inside() { inside_future_.wait(); }
  void let_end() { let_end_.set_value(); }

 private:
  std::promise<void> inside_;
  std::future<void> inside_future_ = inside_.get_future();
  std::promise<void> let_end_;
  std::shared_future<void> may_end_ = let_end_.get_future().share();
};

// One who waits for a load on a thread of its own and may leave: the outcome, or nothing
// once it has left.
class Waiter {
 public:
  Waiter(LoadSequence& sequence, LoadSequence::Place place)
      : outcome_(std::async(std::launch::async, [&sequence, place = std::move(place), stop = client_.get_token()]() mutable {
          return sequence.wait(std::move(place), stop);
        })) {}

  // Leaves, and returns whether the wait ended then.
  bool leave() {
    client_.request_stop();
    return outcome_.wait_for(1min) == std::future_status::ready && !outcome_.get().has_value();
  }
  std::optional<Status> outcome() {
    if (outcome_.wait_for(1min) != std::future_status::ready) return Error{"the wait never ended"};
    return outcome_.get();
  }

 private:
  std::stop_source client_;
  std::future<std::optional<Status>> outcome_;
};

class LoadSequenceTest : public ::testing::Test {
 protected:
  void start_serving() {
    server_ = std::jthread([this](const std::stop_token& stop) { sequence_.serve(stop); });
  }
  // A held load of `model` that is running.
  LoadSequence::Place running_held_load(const std::string& model, bool as_reload = false) {
    LoadSequence::Place place = as_reload ? sequence_.add_reload(held_.load(engine_, model))
                                          : sequence_.add(held_.load(engine_, model), model);
    held_.wait_until_inside();
    return place;
  }

  LoadSequence sequence_;
  FakeEngine engine_;
  HeldLoad held_;
  std::jthread server_;  // stopped and joined first
};

TEST_F(LoadSequenceTest, LoadsRunOneByOneInTheOrderTheyCameWhoeverWaitsFirstAndAFailurePassesOn) {
  LoadSequence::Place first = sequence_.add(engine_.load("base"));
  LoadSequence::Place second = sequence_.add(engine_.load("nope", false));
  LoadSequence::Place third = sequence_.add(engine_.load("medium"));
  // The newest is waited for first, the oldest last.
  Waiter newest(sequence_, std::move(third));
  Waiter middle(sequence_, std::move(second));
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(engine_.ran().empty()) << "nothing runs before the server does";
  start_serving();
  EXPECT_TRUE(sequence_.wait(std::move(first)));

  EXPECT_TRUE(*newest.outcome());
  const std::optional<Status> failed = middle.outcome();
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->message(), "Unknown model: nope");
  EXPECT_THAT(engine_.ran(), ElementsAre("base", "nope", "medium"));
  EXPECT_TRUE(sequence_.run(engine_.load("small"))) << "the line goes on";
}

// A load nobody waits for any more never runs, and the one who left holds no thread for
// it; the activation it stood for is no longer in line.
TEST_F(LoadSequenceTest, AWaiterThatLeavesAndAPlaceLeftUnusedTakeTheirLoadsOutOfLine) {
  start_serving();
  LoadSequence::Place running = running_held_load("base");
  Waiter leaving(sequence_, sequence_.add(engine_.load("tiny"), "tiny"));
  std::optional<LoadSequence::Place> unused(sequence_.add(engine_.load("medium"), "medium"));
  Waiter staying(sequence_, sequence_.add(engine_.load("small"), "small"));
  for (const char* model : {"base", "tiny", "medium", "small"}) {
    EXPECT_TRUE(sequence_.activation_in_line(model)) << model;
  }
  EXPECT_FALSE(sequence_.activation_in_line("large-v3"));

  EXPECT_TRUE(leaving.leave()) << "the wait ends while the load before it still runs";
  unused.reset();
  EXPECT_FALSE(sequence_.activation_in_line("tiny"));
  EXPECT_FALSE(sequence_.activation_in_line("medium"));
  EXPECT_TRUE(sequence_.activation_in_line("base"));
  held_.let_end();
  EXPECT_TRUE(sequence_.wait(std::move(running)));
  EXPECT_TRUE(*staying.outcome());
  EXPECT_THAT(engine_.ran(), ElementsAre("base", "small"));
  EXPECT_FALSE(sequence_.activation_in_line("base")) << "an activation that has ended";
  EXPECT_FALSE(sequence_.activation_in_line("small"));
}

TEST_F(LoadSequenceTest, AWaiterThatLeavesDuringTheLoadIsFreeAtOnceAndTheLoadRunsToItsEnd) {
  start_serving();
  Waiter leaving(sequence_, sequence_.add(held_.load(engine_, "nope"), "nope"));
  held_.wait_until_inside();
  EXPECT_TRUE(leaving.leave());
  EXPECT_TRUE(sequence_.activation_in_line("nope")) << "the load still runs";
  Waiter next(sequence_, sequence_.add(engine_.load("base")));
  held_.let_end();
  EXPECT_TRUE(*next.outcome());
  EXPECT_THAT(engine_.ran(), ElementsAre("nope", "base"));
}

// Reloads behind a running one: those whose waiters left run all the same, a reload still
// waiting gives its place to the next one, and an activation between them keeps its own:
// the engine reloads once for them all, with the newest reload's load, after the activation.
TEST_F(LoadSequenceTest, AReloadRunsUnwaitedAndOneStillWaitingIsSupersededByTheNext) {
  start_serving();
  LoadSequence::Place running = running_held_load("reload 0", true);
  EXPECT_TRUE(Waiter(sequence_, sequence_.add_reload(engine_.load("reload 1"))).leave());
  Waiter activation(sequence_, sequence_.add(engine_.load("medium"), "medium"));
  std::optional<Waiter> staying_early;
  for (int reload = 2; reload <= 50; ++reload) {
    LoadSequence::Place place = sequence_.add_reload(engine_.load("reload " + std::to_string(reload)));
    if (reload == 10) {
      staying_early.emplace(sequence_, std::move(place));
    } else {
      EXPECT_TRUE(Waiter(sequence_, std::move(place)).leave()) << reload;
    }
  }
  Waiter staying_last(sequence_, sequence_.add_reload(engine_.load("reload 51")));

  held_.let_end();
  EXPECT_TRUE(sequence_.wait(std::move(running)));
  EXPECT_TRUE(*activation.outcome());
  EXPECT_TRUE(*staying_early->outcome());
  EXPECT_TRUE(*staying_last.outcome());
  EXPECT_THAT(engine_.ran(), ElementsAre("reload 0", "medium", "reload 51"));

  // A reload that nobody waits for from the start runs too.
  std::promise<void> reloaded;
  (void)sequence_.add_reload([&]() -> Status {
    reloaded.set_value();
    return {};
  });
  EXPECT_EQ(reloaded.get_future().wait_for(1min), std::future_status::ready);
}

TEST_F(LoadSequenceTest, ALoadThatThrowsThrowsToItsWaiterAndTheLineGoesOn) {
  start_serving();
  LoadSequence::Place throwing = sequence_.add([]() -> Status { throw std::runtime_error("out of memory"); });
  EXPECT_THROW((void)sequence_.wait(std::move(throwing)), std::runtime_error);
  EXPECT_TRUE(sequence_.run(engine_.load("base")));
  EXPECT_THAT(engine_.ran(), ElementsAre("base"));
}

}  // namespace
}  // namespace quellvox::models
