#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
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
  std::function<Status()> load(const std::string& model, bool succeeds = true) {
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
  std::function<Status()> load(FakeEngine& engine, const std::string& model) {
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

TEST(LoadSequence, LoadsRunInTheOrderOfTheirTicketsWhicheverComesFirstAndAFailurePassesTheTurnOn) {
  LoadSequence sequence;
  FakeEngine engine;
  LoadSequence::Ticket first = sequence.take_ticket();
  LoadSequence::Ticket second = sequence.take_ticket();
  LoadSequence::Ticket third = sequence.take_ticket();
  // The newest comes first, the oldest last, each a moment after the one before it.
  std::optional<Status> second_status;
  std::thread newest([&] { EXPECT_TRUE(sequence.run(std::move(third), engine.load("medium"))); });
  std::this_thread::sleep_for(50ms);
  std::thread middle([&] { second_status = sequence.run(std::move(second), engine.load("nope", false)); });
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(engine.ran().empty()) << "no load runs before the oldest ticket's";
  EXPECT_TRUE(sequence.run(std::move(first), engine.load("base")));
  newest.join();
  middle.join();

  EXPECT_THAT(engine.ran(), ElementsAre("base", "nope", "medium"));
  ASSERT_TRUE(second_status.has_value());
  EXPECT_EQ(second_status->message(), "Unknown model: nope");
}

TEST(LoadSequence, AWaitThatStopsAndATicketLeftUnusedGiveTheirPlacesUp) {
  LoadSequence sequence;
  FakeEngine engine;
  HeldLoad held;
  std::thread running([&, ticket = sequence.take_ticket()]() mutable {
    EXPECT_TRUE(sequence.run(std::move(ticket), held.load(engine, "base")));
  });
  held.wait_until_inside();

  std::stop_source client;
  std::promise<std::optional<Status>> stopped;
  std::thread leaving([&, ticket = sequence.take_ticket()]() mutable {
    stopped.set_value(sequence.run(std::move(ticket), client.get_token(), engine.load("tiny")));
  });
  std::optional<LoadSequence::Ticket> unused(sequence.take_ticket());
  std::thread staying([&, ticket = sequence.take_ticket()]() mutable {
    EXPECT_TRUE(sequence.run(std::move(ticket), engine.load("small")));
  });

  // The wait ends while the load before it still runs.
  client.request_stop();
  std::future<std::optional<Status>> stop_result = stopped.get_future();
  ASSERT_EQ(stop_result.wait_for(1min), std::future_status::ready);
  EXPECT_FALSE(stop_result.get().has_value());
  unused.reset();
  held.let_end();
  running.join();
  leaving.join();
  staying.join();
  EXPECT_THAT(engine.ran(), ElementsAre("base", "small"));
}

TEST(LoadSequence, AStopRequestedDuringTheLoadLetsItEndAndReturnItsOutcome) {
  LoadSequence sequence;
  FakeEngine engine;
  std::stop_source client;
  const std::function<Status()> failing = engine.load("nope", false);
  const std::optional<Status> status = sequence.run(sequence.take_ticket(), client.get_token(), [&] {
    client.request_stop();
    return failing();
  });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->message(), "Unknown model: nope");
  // The turn has passed on.
  EXPECT_TRUE(sequence.run(sequence.take_ticket(), engine.load("base")));
  EXPECT_THAT(engine.ran(), ElementsAre("nope", "base"));
}

}  // namespace
}  // namespace quellvox::models
