#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "models/load_sequence.h"

namespace quellvox::models {
namespace {

using ::testing::ElementsAre;
using quellvox::testing::eventually;

// Stands in for the engine: records which loads ran, and the model each one left.
class FakeEngine {
 public:
  std::function<Status()> load(const std::string& model, bool succeeds = true) {
    return [this, model, succeeds]() -> Status {
      std::lock_guard guard(mutex_);
      ran_.push_back(model);
      if (!succeeds) return Error{"Unknown model: " + model};
      held_ = model;
      return {};
    };
  }
  std::vector<std::string> ran() const {
    std::lock_guard guard(mutex_);
    return ran_;
  }
  std::string held() const {
    std::lock_guard guard(mutex_);
    return held_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> ran_;
  std::string held_;
};

TEST(LoadSequence, TicketsOnlyGrow) {
  LoadSequence sequence;
  const auto first = sequence.take_ticket();
  EXPECT_LT(first, sequence.take_ticket());
}

TEST(LoadSequence, AnOlderLoadThatComesLastLeavesTheNewerModelInPlace) {
  // The preload took its ticket, then a client activated "base"; the activation's load
  // gets to the engine first, and the preload's must not replace it.
  LoadSequence sequence;
  FakeEngine engine;
  const auto preload = sequence.take_ticket();
  const auto activation = sequence.take_ticket();
  ASSERT_TRUE(sequence.run(activation, engine.load("base")));
  EXPECT_TRUE(sequence.run(preload, engine.load("small")));
  EXPECT_THAT(engine.ran(), ElementsAre("base"));
  EXPECT_EQ(engine.held(), "base");
}

TEST(LoadSequence, LoadsInTicketOrderAllRunAndTheNewestStays) {
  LoadSequence sequence;
  FakeEngine engine;
  const auto first = sequence.take_ticket();
  const auto second = sequence.take_ticket();
  ASSERT_TRUE(sequence.run(first, engine.load("small")));
  ASSERT_TRUE(sequence.run(second, engine.load("base")));
  EXPECT_THAT(engine.ran(), ElementsAre("small", "base"));
  EXPECT_EQ(engine.held(), "base");
}

TEST(LoadSequence, AFailedNewerLoadDoesNotBlockAnOlderOne) {
  // A failed activation leaves the engine as it was, so the older load still counts.
  LoadSequence sequence;
  FakeEngine engine;
  const auto older = sequence.take_ticket();
  const auto newer = sequence.take_ticket();
  Status failed = sequence.run(newer, engine.load("nope", false));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.message(), "Unknown model: nope");
  ASSERT_TRUE(sequence.run(older, engine.load("small")));
  EXPECT_EQ(engine.held(), "small");
}

TEST(LoadSequence, ALoadRequestedDuringAnotherWaitsForItAndEndsOnTop) {
  LoadSequence sequence;
  FakeEngine engine;
  std::promise<void> let_preload_finish;
  std::shared_future<void> preload_may_finish = let_preload_finish.get_future().share();
  std::atomic<bool> preload_inside{false};

  const auto preload_ticket = sequence.take_ticket();
  std::thread preload([&] {
    auto load_small = engine.load("small");
    (void)sequence.run(preload_ticket, [&] {
      preload_inside = true;
      preload_may_finish.wait();
      return load_small();
    });
  });
  ASSERT_TRUE(eventually([&] { return preload_inside.load(); }));

  const auto activation_ticket = sequence.take_ticket();
  std::thread activation([&] { ASSERT_TRUE(sequence.run(activation_ticket, engine.load("base"))); });
  let_preload_finish.set_value();
  preload.join();
  activation.join();

  EXPECT_THAT(engine.ran(), ElementsAre("small", "base"));
  EXPECT_EQ(engine.held(), "base");
}

}  // namespace
}  // namespace quellvox::models
