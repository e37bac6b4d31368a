// The lazily moved deadline on a loop of the test's own.
#include "server/framework/transfer_deadline.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quellvox::testing {
namespace {

using namespace std::chrono_literals;
using server::TransferDeadline;
using Clock = TransferDeadline::Clock;

// A step is a timeout set from now, or none for expires_never.
using Step = std::optional<Clock::duration>;

struct DeadlineCase {
  std::string name;
  std::vector<Step> steps;
  bool expires;  // when it does, never before the last deadline set
};

class TransferDeadlineTest : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(TransferDeadlineTest, RunsOnExpiryOnceForTheLastDeadlineSet) {
  boost::asio::io_context loop;
  const auto owner = std::make_shared<int>();
  std::vector<Clock::time_point> expiries;
  TransferDeadline deadline(loop.get_executor(), [&] { expiries.push_back(Clock::now()); });
  Clock::time_point last_deadline{};
  for (const Step& step : GetParam().steps) {
    if (step) {
      last_deadline = Clock::now() + *step;
      deadline.expires_after(*step, owner);
    } else {
      deadline.expires_never();
    }
  }
  // A deadline that does not expire leaves nothing for the loop to do once its timer has
  // woken; the limit only guards against a hang.
  loop.run_for(1min);
  ASSERT_EQ(expiries.size(), GetParam().expires ? 1u : 0u);
  if (GetParam().expires) {
    EXPECT_GE(expiries.front(), last_deadline);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, TransferDeadlineTest,
    ::testing::Values(DeadlineCase{"Passes", {20ms}, true},
                      DeadlineCase{"MovedLaterWhileArmed", {20ms, 200ms}, true},
                      DeadlineCase{"MovedEarlierWhileArmed", {10min, 20ms}, true},
                      DeadlineCase{"Cleared", {20ms, std::nullopt}, false},
                      DeadlineCase{"ClearedThenSetAgain", {20ms, std::nullopt, 60ms}, true}),
    [](const auto& info) { return info.param.name; });

TEST(TransferDeadline, AWakeUpAfterTheOwnerIsGoneReachesNothing) {
  // The owner holds the deadline, as a session does: a pending wake-up must neither keep
  // it alive nor run its expiry once it is gone. The count lives outside the owner, so an
  // expiry that ran anyway shows.
  struct Owner {
    Owner(boost::asio::io_context& loop, int& expired) : deadline(loop.get_executor(), [&expired] { ++expired; }) {}
    TransferDeadline deadline;
  };
  boost::asio::io_context loop;
  int expired = 0;
  auto owner = std::make_shared<Owner>(loop, expired);
  owner->deadline.expires_after(20ms, owner);
  const std::weak_ptr<Owner> watched = owner;
  owner.reset();
  EXPECT_TRUE(watched.expired());
  loop.run_for(1min);
  EXPECT_TRUE(loop.stopped());
  EXPECT_EQ(expired, 0);
}

}  // namespace
}  // namespace quellvox::testing
