// Utterances whose clients leave while they wait for the transcription lane: the lane is
// held still, so every utterance queued behind it waits, and clients come, end an
// utterance, read "processing" and leave, as a page that closes each socket at once can
// make them by the hundred. Their utterances are dropped before their turn: while the
// lane is still held, their sessions end, their connections are closed and their
// descriptors released; none of them is ever transcribed, and the clients that stay get
// their results in turn.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/websocket/server_messages.h"
#include "support/eventually.h"
#include "support/fixture_files.h"
#include "support/frozen_threads.h"
#include "support/occurrences.h"
#include "support/process_state.h"
#include "support/program_fixture.h"
#include "support/stt_client.h"

namespace quellvox::testing {
namespace {

using test::kProcessing;
using CloseFrame = std::pair<std::uint16_t, std::string>;

// 50 ms of audio. whisper.cpp warns of input under 100 ms each time it is given some and
// returns at once with no segment, so its warnings count the transcriptions that ran.
constexpr std::size_t kShortUtterance = 800;
constexpr std::string_view kTranscriptionRan = "input is too short";
const std::string kEmptyFinal = R"({"segments":[],"text":"","type":"final"})";
constexpr std::string_view kDisconnected = "STT WebSocket client disconnected";

// How a client leaves once it has read "processing".
enum class Leave {
  Drop,              // closes the TCP connection without a word
  Close,             // sends a close frame and waits for the server's answer
  CloseAfterAudio,   // sends the next utterance's audio, then a close frame behind it
};

class AbandonedUtterances : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    install(word_model_a(), "ggml-small.bin");
    start_program();
    ASSERT_TRUE(program_.wait_for_output("Whisper model 'small' loaded successfully")) << program_.output();
  }

  // A client that has ended a short utterance and read "processing".
  std::unique_ptr<SttClient> queued_client() {
    auto client = std::make_unique<SttClient>(port_);
    client->send_samples(short_utterance_);
    client->send_text(R"({"type":"end"})");
    EXPECT_EQ(client->read(), kProcessing);
    return client;
  }

  std::size_t descriptors() { return open_descriptor_count(program_.pid()).value_or(0); }
  std::size_t disconnects() { return occurrences(program_.output(), kDisconnected); }

  const std::vector<float> phrase_ = read_samples("phrase-1s.f32");
  const std::vector<float> short_utterance_ = std::vector<float>(phrase_.begin(), phrase_.begin() + kShortUtterance);
};

TEST_F(AbandonedUtterances, AreDroppedBeforeTheirTurnAndTheirConnectionsClosed) {
  // A first utterance starts the transcription lane's thread; this client stays open.
  SttClient first(port_);
  first.send_samples(phrase_);
  first.send_text(R"({"type":"end"})");
  ASSERT_EQ(first.read(), kProcessing);
  ASSERT_EQ(first.read(), test::word_model_final(phrase_.size()));

  const std::vector<Leave> leavers = {Leave::Drop,  Leave::Close, Leave::CloseAfterAudio, Leave::Drop,
                                      Leave::Close, Leave::CloseAfterAudio, Leave::Drop,  Leave::Close,
                                      Leave::CloseAfterAudio};
  // The closing handshakes wait for the server's answer off the test's thread.
  std::vector<std::future<std::optional<CloseFrame>>> closes;
  std::vector<std::unique_ptr<SttClient>> left;
  std::unique_ptr<SttClient> held;
  std::unique_ptr<SttClient> stayer;
  {
    const FrozenThreads lane(program_.pid(), "transcription");
    ASSERT_EQ(lane.error(), "");
    held = queued_client();
    const std::size_t descriptors_before = descriptors();
    const std::size_t disconnects_before = disconnects();
    for (std::size_t i = 0; i < leavers.size(); ++i) {
      // One client that stays waits among the leavers.
      if (i == leavers.size() / 2) stayer = queued_client();
      std::unique_ptr<SttClient>& client = left.emplace_back(queued_client());
      if (leavers[i] == Leave::Drop) {
        client->drop();
        continue;
      }
      if (leavers[i] == Leave::CloseAfterAudio) client->send_samples(short_utterance_);
      closes.push_back(std::async(std::launch::async, [leaving = client.get()] {
        leaving->close(1000, "bye");
        return leaving->close_frame();
      }));
    }
    auto all_closes_answered = [&] {
      for (auto& close : closes) {
        if (close.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
      }
      return true;
    };
    // The stayer's connection is the one more descriptor.
    EXPECT_TRUE(eventually([&] {
      return disconnects() == disconnects_before + leavers.size() && descriptors() == descriptors_before + 1 &&
             all_closes_answered();
    }));
    EXPECT_EQ(disconnects(), disconnects_before + leavers.size()) << program_.output();
    EXPECT_EQ(descriptors(), descriptors_before + 1);
    EXPECT_TRUE(all_closes_answered());
    EXPECT_EQ(occurrences(program_.output(), kTranscriptionRan), 0u) << program_.output();
  }
  for (auto& close : closes) EXPECT_EQ(close.get(), (CloseFrame{1000, "bye"}));
  EXPECT_EQ(held->read(), kEmptyFinal);
  EXPECT_EQ(stayer->read(), kEmptyFinal);
  const std::unique_ptr<SttClient> later = queued_client();
  EXPECT_EQ(later->read(), kEmptyFinal);

  // Every session has logged its end once its transcription, if any, was over, after
  // whisper.cpp's warnings: only the three utterances whose clients stayed were transcribed.
  for (SttClient* client : {held.get(), stayer.get(), later.get(), &first}) client->close(1000, "bye");
  EXPECT_TRUE(eventually([&] { return disconnects() == leavers.size() + 4; })) << program_.output();
  EXPECT_EQ(occurrences(program_.output(), kTranscriptionRan), 3u) << program_.output();
  EXPECT_TRUE(program_.running());
}

}  // namespace
}  // namespace quellvox::testing
