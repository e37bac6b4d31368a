#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "server/websocket/f32_samples.h"
#include "server/websocket/sample_buffer.h"

namespace quellvox::server {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DecodeF32Samples, ReadsLittleEndianFloatsAndDropsTheTail) {
  struct Case {
    Bytes bytes;
    std::vector<float> samples;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{0x00, 0x00, 0x80}, {}},
      {{0x00, 0x00, 0x80, 0x3F}, {1.0f}},
      {{0x00, 0x00, 0x80, 0xBF}, {-1.0f}},
      {{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x12, 0x34}, {1.0f, 0.5f}},
      {{0x01, 0x00, 0x00, 0x00}, {std::numeric_limits<float>::denorm_min()}},
      {{0x00, 0x00, 0x80, 0x7F, 0x00}, {std::numeric_limits<float>::infinity()}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_f32_samples(c.bytes), c.samples) << "bytes: " << c.bytes.size();
  }
  // NaN passes unchanged, payload bits included.
  const std::vector<float> nan = decode_f32_samples(Bytes{0x01, 0x00, 0xC0, 0x7F});
  ASSERT_EQ(nan.size(), 1u);
  EXPECT_TRUE(std::isnan(nan[0]));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(nan[0]), 0x7FC00001u);
}

using Appended = SampleBuffer::Appended;

// A budget no test here comes near.
SampleBudget& ample_budget() {
  static SampleBudget budget(1 << 30);
  return budget;
}

TEST(SampleBuffer, AppendsFramesInOrderAndHandsOverTheWholeUtterance) {
  SampleBuffer buffer(ample_budget());
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.append(Bytes{0x00, 0x00, 0x80, 0x3F, 0xAA}), Appended::Yes);
  EXPECT_EQ(buffer.append(Bytes{0x01, 0x02, 0x03}), Appended::Yes);  // no whole sample: nothing added
  EXPECT_EQ(buffer.append(Bytes{0x00, 0x00, 0x80, 0xBF}), Appended::Yes);
  EXPECT_EQ(buffer.take().samples, (std::vector<float>{1.0f, -1.0f}));
  EXPECT_TRUE(buffer.empty());
  EXPECT_TRUE(buffer.take().samples.empty());
}

TEST(SampleBuffer, RefusesAFrameThatWouldPassTheBoundAndKeepsWhatItHas) {
  SampleBuffer buffer(ample_budget(), 3);
  const Bytes two_samples(8, 0);
  EXPECT_EQ(buffer.append(two_samples), Appended::Yes);
  EXPECT_EQ(buffer.append(two_samples), Appended::PastUtteranceBound);
  EXPECT_EQ(buffer.take().samples.size(), 2u);
  // Exactly up to the bound is fine.
  EXPECT_EQ(buffer.append(Bytes(12, 0)), Appended::Yes);
  EXPECT_EQ(buffer.append(Bytes(4, 0)), Appended::PastUtteranceBound);
}

TEST(SampleBuffer, SessionsTogetherStayWithinTheirBudgetAndAnUtteranceGivesItsShareBackWhenItGoes) {
  SampleBudget budget(10 * sizeof(float));
  SampleBuffer first(budget);
  SampleBuffer second(budget);
  EXPECT_EQ(first.append(Bytes(6 * sizeof(float), 0)), Appended::Yes);
  // Doubling would pass the budget: the buffer takes only what it needs.
  EXPECT_EQ(second.append(Bytes(3 * sizeof(float), 0)), Appended::Yes);
  EXPECT_EQ(second.append(Bytes(1 * sizeof(float), 0)), Appended::Yes);
  EXPECT_EQ(second.append(Bytes(1 * sizeof(float), 0)), Appended::PastSessionsBudget);
  EXPECT_EQ(second.take().samples.size(), 4u) << "what was appended stays whole";

  {
    // An utterance handed on keeps its share until it goes, wherever it went.
    Utterance waiting = first.take();
    EXPECT_EQ(second.append(Bytes(5 * sizeof(float), 0)), Appended::PastSessionsBudget);
  }
  EXPECT_EQ(second.append(Bytes(10 * sizeof(float), 0)), Appended::Yes);
  EXPECT_EQ(first.append(Bytes(1 * sizeof(float), 0)), Appended::PastSessionsBudget);
}

}  // namespace
}  // namespace quellvox::server
