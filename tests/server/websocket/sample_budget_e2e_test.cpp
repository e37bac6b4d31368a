// The audio that all sessions together may hold, through the real program in a memory
// control group of its own: half of the group's limit. Sessions stream hours of audio;
// the one whose next frame would take them all past that bound is refused as one past
// its own hour is (an error, then a close frame 1009) while the others go on, and what a
// session held is free again once it has ended its utterance or has left, also when the
// utterance was still waiting for the transcription lane.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/websocket/server_messages.h"
#include "support/control_group.h"
#include "support/eventually.h"
#include "support/fixture_files.h"
#include "support/frozen_threads.h"
#include "support/occurrences.h"
#include "support/program_fixture.h"
#include "support/stt_client.h"

namespace quellvox::testing {
namespace {

using test::kProcessing;
using test::kReady;
using CloseFrame = std::pair<std::uint16_t, std::string>;

constexpr std::uint64_t kMiB = 1024 * 1024;
// The program's group may take 1 GiB, so its sessions may hold 512 MiB of samples
// together: 134,217,728 samples, 139.8 minutes of audio.
constexpr std::uint64_t kMemoryLimit = 1024 * kMiB;
constexpr std::uint64_t kBudgetSamples = kMemoryLimit / 2 / sizeof(float);
static_assert(kBudgetSamples == 134'217'728);
const std::string kPastBudget =
    R"json({"message":"Audio buffer limit exceeded: all sessions together hold at most 134217728 samples )json"
    R"json((8388 s of audio)","type":"error"})json";
const CloseFrame kRefusalClose{1009, "Audio buffer limit exceeded"};

// The clients send their audio a minute to a frame. A session that streams a whole
// hour, the most one may hold, holds exactly that, however its buffer grows on the way.
constexpr std::size_t kMinute = 16000 * 60;
constexpr std::size_t kHour = 60;
// Beside two hours 19 minutes more fit, not 20; beside one hour, 20 minutes fit however
// a buffer grows (even to twice what it holds).
constexpr std::size_t kRoomBesideTwoHours = 19;
constexpr std::size_t kPastRoomBesideTwoHours = kRoomBesideTwoHours + 1;
static_assert(kMinute * (2 * kHour + kRoomBesideTwoHours) <= kBudgetSamples);
static_assert(kMinute * (2 * kHour + kPastRoomBesideTwoHours) > kBudgetSamples);
static_assert(kMinute * (kHour + 2 * kPastRoomBesideTwoHours) <= kBudgetSamples);

// What came of the minutes a client sent.
struct Streamed {
  std::size_t taken = 0;               // minutes the session took
  std::optional<std::string> refusal;  // the answer that came instead of "ready"
};

// Sends up to `minutes` frames of a minute each and asks for "ready" after each, so that
// the session has taken every frame before the next goes; stops at another answer.
Streamed stream(SttClient& client, std::size_t minutes) {
  static const std::vector<float> minute(kMinute, 0.0f);
  Streamed streamed;
  for (; streamed.taken < minutes; ++streamed.taken) {
    client.send_samples(minute);
    client.send_text(R"({"type":"config"})");
    std::optional<std::string> answer = client.read();
    if (answer != kReady) {
      streamed.refusal = answer.value_or("(the connection ended)");
      break;
    }
  }
  return streamed;
}

bool still_open(SttClient& client) {
  client.send_text(R"({"type":"config"})");
  return client.read() == kReady;
}

class SampleBudgetEndToEnd : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    ASSERT_TRUE(group_.made().ok()) << group_.made().message();
    install(word_model_a(), "ggml-small.bin");
    start_program();
    ASSERT_TRUE(program_.wait_for_output("Whisper model 'small' loaded successfully")) << program_.output();
    // The first session reads the limit, so the program joins the group before it.
    const Status added = group_.add(program_.pid());
    ASSERT_TRUE(added.ok()) << added.message();
    const Status limited =
        group_.write(group_.unified() ? "memory.max" : "memory.limit_in_bytes", std::to_string(kMemoryLimit));
    ASSERT_TRUE(limited.ok()) << limited.message();
  }

  // A session that is refused now: it takes what room is left and no more.
  void expect_refused_after(std::size_t room) {
    SttClient client(port_);
    const Streamed streamed = stream(client, kHour);
    EXPECT_EQ(streamed.taken, room);
    ASSERT_EQ(streamed.refusal, kPastBudget);
    EXPECT_EQ(client.read(), std::nullopt);
    EXPECT_EQ(client.close_frame(), kRefusalClose);
  }

  std::size_t disconnects() { return occurrences(program_.output(), "STT WebSocket client disconnected"); }

  ControlGroup group_{"memory"};
};

TEST_F(SampleBudgetEndToEnd, RefusesTheSessionThatWouldPassItAndTakesAudioAgainOnceOthersEnd) {
  auto leaving = std::make_unique<SttClient>(port_);
  SttClient ending(port_);
  ASSERT_EQ(stream(*leaving, kHour).taken, kHour);
  ASSERT_EQ(stream(ending, kHour).taken, kHour);
  expect_refused_after(kRoomBesideTwoHours);
  EXPECT_TRUE(still_open(*leaving));
  EXPECT_TRUE(still_open(ending));

  // One client leaves: beside the hour still held, more fits than beside two.
  leaving->drop();
  ASSERT_TRUE(eventually([&] { return disconnects() == 2; })) << program_.output();
  leaving = std::make_unique<SttClient>(port_);
  EXPECT_EQ(stream(*leaving, kPastRoomBesideTwoHours).taken, kPastRoomBesideTwoHours);
  leaving->drop();
  ASSERT_TRUE(eventually([&] { return disconnects() == 3; })) << program_.output();

  // The other ends its utterance: once it is transcribed, its hour is free again too.
  ending.send_text(R"({"type":"end"})");
  EXPECT_EQ(ending.read(), kProcessing);
  EXPECT_EQ(ending.read(), test::word_model_final(kHour * kMinute));
  SttClient next(port_);
  SttClient last(port_);
  EXPECT_EQ(stream(next, kHour).taken, kHour);
  EXPECT_EQ(stream(last, kPastRoomBesideTwoHours).taken, kPastRoomBesideTwoHours);
  EXPECT_TRUE(still_open(ending));
  EXPECT_TRUE(still_open(next));
  EXPECT_TRUE(still_open(last));
  EXPECT_TRUE(program_.running());
}

// Utterances waiting for the lane keep their audio until their turn; those whose
// clients leave before it give it back at once, while the lane is still held.
TEST_F(SampleBudgetEndToEnd, AnUtteranceDroppedForAClientThatLeftGivesItsAudioBack) {
  // A first utterance starts the transcription lane's thread.
  SttClient first(port_);
  first.send_samples(read_samples("phrase-1s.f32"));
  first.send_text(R"({"type":"end"})");
  ASSERT_EQ(first.read(), kProcessing);
  ASSERT_EQ(first.read(), test::word_model_final(16000));

  const FrozenThreads lane(program_.pid(), "transcription");
  ASSERT_EQ(lane.error(), "");
  std::vector<std::unique_ptr<SttClient>> queued;
  for (int i = 0; i < 2; ++i) {
    SttClient& client = *queued.emplace_back(std::make_unique<SttClient>(port_));
    ASSERT_EQ(stream(client, kHour).taken, kHour);
    client.send_text(R"({"type":"end"})");
    ASSERT_EQ(client.read(), kProcessing);
  }
  expect_refused_after(kRoomBesideTwoHours);

  const std::size_t disconnects_before = disconnects();
  for (auto& client : queued) client->drop();
  ASSERT_TRUE(eventually([&] { return disconnects() == disconnects_before + 2; })) << program_.output();
  SttClient next(port_);
  SttClient last(port_);
  EXPECT_EQ(stream(next, kHour).taken, kHour);
  EXPECT_EQ(stream(last, kPastRoomBesideTwoHours).taken, kPastRoomBesideTwoHours);
  EXPECT_TRUE(program_.running());
}

}  // namespace
}  // namespace quellvox::testing
