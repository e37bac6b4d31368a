/*
 * Tests how binary frames of little-endian 32-bit floats are decoded, and how a SampleBuffer
 * collects them into one utterance, hands it over with take(), and charges its samples to a
 * SampleBudget shared with other buffers. An append has three outcomes: Yes, PastUtteranceBound
 * when the buffer's own bound (the optional second constructor argument, in samples) would be
 * passed, and PastSessionsBudget when the shared budget would be. The buffer also keeps a flag
 * that says whether every sample of the current utterance is a finite number, and it starts afresh
 * with each utterance.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "server/websocket/f32_samples.h"
#include "server/websocket/sample_buffer.h"

namespace quellvox::server {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The samples of `bytes`, decoded as a buffer decodes them.
std::vector<float> decoded(const Bytes& bytes) {
  // The output is sized from the byte count before decoding, so the decoder only fills the room it
  // is given; 10 bytes give two samples and the 2 left over are never read.
  std::vector<float> samples(f32_sample_count(bytes));
  decode_f32_samples(bytes, samples);
  return samples;
}

TEST(DecodeF32Samples, ReadsLittleEndianFloatsAndDropsTheTail) {
  struct Case {
    Bytes bytes;
    std::vector<float> samples;
  };
  // A payload of 3 bytes yields no sample; 10 bytes yield two samples, with the last two bytes
  // dropped; 5 bytes yield one.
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
    EXPECT_EQ(decoded(c.bytes), c.samples) << "bytes: " << c.bytes.size();
  }
  // NaN passes unchanged, payload bits included.
  const std::vector<float> nan = decoded(Bytes{0x01, 0x00, 0xC0, 0x7F});
  ASSERT_EQ(nan.size(), 1u);
  EXPECT_TRUE(std::isnan(nan[0]));
  // NaN never equals itself, so the vector comparison above cannot check it; its bits are compared
  // instead, with the payload's low bit coming from the first byte.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(nan[0]), 0x7FC00001u);
}

using Appended = SampleBuffer::Appended;

// A budget no test here comes near.
SampleBudget& ample_budget() {
  // The argument counts bytes: the budget of 10 * sizeof(float) below holds exactly ten samples.
  // Being static, this one budget is shared by every test that uses it.
  static SampleBudget budget(1 << 30);
  return budget;
}

TEST(SampleBuffer, AppendsFramesInOrderAndHandsOverTheWholeUtterance) {
  SampleBuffer buffer(ample_budget());
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.append(Bytes{0x00, 0x00, 0x80, 0x3F, 0xAA}), Appended::Yes);
  // Three bytes hold no whole sample, yet the append still reports Yes.
  EXPECT_EQ(buffer.append(Bytes{0x01, 0x02, 0x03}), Appended::Yes);  // no whole sample: nothing added
  EXPECT_EQ(buffer.append(Bytes{0x00, 0x00, 0x80, 0xBF}), Appended::Yes);
  EXPECT_EQ(buffer.take().samples, (std::vector<float>{1.0f, -1.0f}));
  EXPECT_TRUE(buffer.empty());
  // After take() the buffer is empty, and taking again yields an empty utterance rather than
  // failing.
  EXPECT_TRUE(buffer.take().samples.empty());
}

TEST(SampleBuffer, RefusesAFrameThatWouldPassTheBoundAndKeepsWhatItHas) {
  // A bound of 3 samples: 2 + 2 = 4 passes it, so the second frame is refused whole and take()
  // yields only the first 2. After that, 12 bytes are exactly 3 samples, which fits, and 1 more
  // would make 4.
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
  // With the budget at 10 samples, first holds 6, which leaves 4 for second: 3 and then 1 fill it
  // exactly, and the fifth sample is refused.
  EXPECT_EQ(first.append(Bytes(6 * sizeof(float), 0)), Appended::Yes);
  // Doubling would pass the budget: the buffer takes only what it needs.
  EXPECT_EQ(second.append(Bytes(3 * sizeof(float), 0)), Appended::Yes);
  EXPECT_EQ(second.append(Bytes(1 * sizeof(float), 0)), Appended::Yes);
  EXPECT_EQ(second.append(Bytes(1 * sizeof(float), 0)), Appended::PastSessionsBudget);
  // The Utterance that take() returns here is a temporary and is destroyed at the end of the
  // statement, so second's 4 samples are free again from the next line on.
  EXPECT_EQ(second.take().samples.size(), 4u) << "what was appended stays whole";

  {
    // An utterance handed on keeps its share until it goes, wherever it went.
    Utterance waiting = first.take();
    // first's 6 samples live on in waiting, so only 4 are free and 5 do not fit.
    EXPECT_EQ(second.append(Bytes(5 * sizeof(float), 0)), Appended::PastSessionsBudget);
  }
  // Once waiting is destroyed, the whole budget of 10 is free. second then takes all of it, which
  // leaves no room for first.
  EXPECT_EQ(second.append(Bytes(10 * sizeof(float), 0)), Appended::Yes);
  EXPECT_EQ(first.append(Bytes(1 * sizeof(float), 0)), Appended::PastSessionsBudget);
}

// One frame of samples given by their bits, least significant byte first.
Bytes frame_of(const std::vector<std::uint32_t>& samples) {
  Bytes bytes;
  for (const std::uint32_t bits : samples) {
    // Each 32-bit pattern goes out least significant byte first, the order in which the decoder
    // reads it.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
  }
  return bytes;
}

std::uint32_t bits_of(float sample) { return std::bit_cast<std::uint32_t>(sample); }

constexpr std::uint32_t kQuietNaN = 0x7FC00000u;
constexpr std::uint32_t kInfinity = 0x7F800000u;

// Each case feeds its frames to a fresh buffer; the expected flag covers every frame of that one
// utterance.
TEST(SampleBuffer, KnowsWhetherEverySampleOfTheUtteranceIsAFiniteNumber) {
  const std::uint32_t one = bits_of(1.0f);
  struct Case {
    std::string name;
    std::vector<Bytes> frames;
    bool all_finite;
  };
  const std::vector<Case> cases = {
      {"nothing yet", {}, true},
      {"finite, far beyond one",
       {frame_of({one, bits_of(3.0e38f), bits_of(-std::numeric_limits<float>::max()), 0x00000001u, 0x80000000u})},
       true},
      {"quiet NaN", {frame_of({one, kQuietNaN})}, false},
      {"NaN with sign and payload", {frame_of({0xFFC00001u})}, false},
      {"signalling NaN", {frame_of({0x7F800001u})}, false},
      {"+inf", {frame_of({one, kInfinity, one})}, false},
      {"-inf", {frame_of({0xFF800000u})}, false},
      {"the last of an odd number of samples", {frame_of({one, one, one, one, one, one, one, one, one, kInfinity})},
       false},
      {"in an earlier frame", {frame_of({kQuietNaN}), frame_of({one, one}), frame_of({one})}, false},
      // 16-bit PCM read as floats: two samples of -1 (0xFFFF) make a NaN.
      {"16-bit PCM", {Bytes{0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0x00}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleBuffer buffer(ample_budget());
    // ASSERT ends a case whose frame is refused, since the flag would then say nothing about that
    // frame.
    for (const Bytes& frame : c.frames) ASSERT_EQ(buffer.append(frame), Appended::Yes);
    EXPECT_EQ(buffer.all_finite(), c.all_finite);
  }
}

TEST(SampleBuffer, ANonFiniteSampleMarksOnlyTheUtteranceThatHoldsIt) {
  // A bound of 4 samples: after 0.5 is taken, the four-sample frame below would make 5, so it is
  // refused.
  SampleBuffer buffer(ample_budget(), 4);
  ASSERT_EQ(buffer.append(frame_of({kInfinity})), Appended::Yes);
  EXPECT_FALSE(buffer.all_finite());
  EXPECT_EQ(buffer.take().samples.size(), 1u);
  EXPECT_TRUE(buffer.all_finite()) << "the next utterance starts afresh";
  ASSERT_EQ(buffer.append(frame_of({bits_of(0.5f)})), Appended::Yes);
  // A frame refused at the bound adds none of its samples.
  EXPECT_EQ(buffer.append(frame_of({bits_of(0.5f), bits_of(0.5f), bits_of(0.5f), kQuietNaN})),
            Appended::PastUtteranceBound);
  // The refused frame's NaN was never added, so it does not mark the utterance.
  EXPECT_TRUE(buffer.all_finite());
  EXPECT_EQ(buffer.take().samples, std::vector<float>{0.5f});
}

}  // namespace
}  // namespace quellvox::server
