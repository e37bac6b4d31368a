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

TEST(SampleBuffer, AppendsFramesInOrderAndHandsOverTheWholeUtterance) {
  SampleBuffer buffer;
  EXPECT_TRUE(buffer.empty());
  EXPECT_TRUE(buffer.append(Bytes{0x00, 0x00, 0x80, 0x3F, 0xAA}));
  EXPECT_TRUE(buffer.append(Bytes{0x01, 0x02, 0x03}));  // no whole sample: nothing added
  EXPECT_TRUE(buffer.append(Bytes{0x00, 0x00, 0x80, 0xBF}));
  EXPECT_EQ(buffer.take(), (std::vector<float>{1.0f, -1.0f}));
  EXPECT_TRUE(buffer.empty());
  EXPECT_TRUE(buffer.take().empty());
}

TEST(SampleBuffer, RefusesAFrameThatWouldPassTheBoundAndKeepsWhatItHas) {
  SampleBuffer buffer(3);
  const Bytes two_samples(8, 0);
  EXPECT_TRUE(buffer.append(two_samples));
  EXPECT_FALSE(buffer.append(two_samples));
  EXPECT_EQ(buffer.take().size(), 2u);
  // Exactly up to the bound is fine.
  EXPECT_TRUE(buffer.append(Bytes(12, 0)));
  EXPECT_FALSE(buffer.append(Bytes(4, 0)));
}

}  // namespace
}  // namespace quellvox::server
