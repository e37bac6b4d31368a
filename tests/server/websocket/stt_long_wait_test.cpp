// A transcription whose result comes after a long wait (a long utterance, or a short one
// queued behind others) still reaches its client: a session has no idle limit and sends
// nothing of its own while the client waits. The transcription lane is held still for
// longer than any idle limit a WebSocket library suggests (five minutes), so these tests
// take over five minutes each and carry the label "long".
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/websocket/server_messages.h"
#include "support/fixture_files.h"
#include "support/frozen_threads.h"
#include "support/program_fixture.h"
#include "support/stt_client.h"

namespace quellvox::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kLongWait = 330s;
using test::kProcessing;
using test::kReady;
const std::string kFinal = test::word_model_final(16000);

class SttLongWait : public ProgramFixture {};

TEST_F(SttLongWait, AFinalThatComesAfterALongWaitReachesTheClientOnAnOpenConnection) {
  install(word_model_a(), "ggml-small.bin");
  start_program();
  ASSERT_TRUE(program_.wait_for_output("Whisper model 'small' loaded successfully")) << program_.output();
  const std::vector<float> phrase = read_samples("phrase-1s.f32");
  SttClient client(port_);
  // A first utterance starts the transcription lane's thread.
  client.send_samples(phrase);
  client.send_text(R"({"type":"end"})");
  ASSERT_EQ(client.read(), kProcessing);
  ASSERT_EQ(client.read(), kFinal);
  {
    const FrozenThreads lane(program_.pid(), "transcription");
    ASSERT_EQ(lane.error(), "");
    client.send_samples(phrase);
    client.send_text(R"({"type":"end"})");
    ASSERT_EQ(client.read(), kProcessing);
    std::this_thread::sleep_for(kLongWait);
    // Nothing came meanwhile: no result (the lane was held) and no ping.
    EXPECT_EQ(client.bytes_waiting(), 0u);
  }
  ASSERT_EQ(client.read(), kFinal);
  client.send_text(R"({"type":"config"})");
  EXPECT_EQ(client.read(), kReady);
  EXPECT_TRUE(program_.running());
}

}  // namespace
}  // namespace quellvox::testing
