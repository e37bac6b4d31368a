// The README's Python example (Debian's python3-websockets), taken from README.md as
// printed and run against the real program on the address it names: a recording longer
// than one frame may carry, and longer than the example's ten-minute utterances (11
// minutes, 40.3 MiB), gets its "final"s even when a transcription waits longer than the
// library's keep-alive allows (a ping every 20 s, given up 20 s later), since the
// session answers pings only between utterances; and a piece of the recording that holds
// no whole sample, which the server answers with nothing, is not waited on. The
// transcription lane is held still for a minute, so these tests carry the label "long".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "server/websocket/server_messages.h"
#include "support/eventually.h"
#include "support/fixture_files.h"
#include "support/frozen_threads.h"
#include "support/program_fixture.h"
#include "support/run_command.h"
#include "support/stt_client.h"

namespace quellvox::testing {
namespace {

using namespace std::chrono_literals;
using test::kNoModel;
using test::kProcessing;
using test::kReady;
using test::word_model_final;

// The example's fixed address.
constexpr std::uint16_t kExamplePort = 19800;
// Over the 16 MiB a frame may carry when sent whole, and over one of the example's
// utterances: 660 s of 32-bit samples is 40.3 MiB, sent as 600 s and then 60 s.
constexpr std::size_t kUtteranceSamples = 600 * 16000;
constexpr std::size_t kRecordingSamples = 660 * 16000;
// Longer than the library waits from the ping that goes out once the session stops
// reading until it gives up: at most 20 s plus 20 s.
constexpr auto kLaneHeld = 60s;

// The Python of the heredoc in "Trying a transcription", or empty when there is none.
std::string readme_example(const std::string& readme) {
  const std::string opening = "python3 - speech.f32 <<'EOF'\n";
  const std::size_t section = readme.find("\n## Trying a transcription\n");
  const std::size_t start = readme.find(opening, section == std::string::npos ? readme.size() : section);
  if (start == std::string::npos) return "";
  const std::size_t body = start + opening.size();
  const std::size_t end = readme.find("\nEOF\n", body);
  return end == std::string::npos ? "" : readme.substr(body, end + 1 - body);
}

class ReadmeExample : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    port_ = kExamplePort;
    write_file(config_file(), ProgramUnderTest::config_with_port(port_));
    const std::string example = readme_example(read_file(QUELLVOX_README));
    ASSERT_NE(example, "") << "no \"python3 - speech.f32 <<'EOF'\" ... \"EOF\" block under "
                              "\"## Trying a transcription\" in " QUELLVOX_README;
    write_file(script(), example);
  }

  // The phrase, repeated to `samples` samples and `tail` bytes of the next one, as raw
  // little-endian 32-bit floats.
  std::filesystem::path write_recording(std::size_t samples, std::size_t tail = 0) const {
    const std::vector<float> phrase = read_samples("phrase-1s.f32");
    std::vector<float> recording;
    while (recording.size() <= samples) recording.insert(recording.end(), phrase.begin(), phrase.end());
    std::string bytes(samples * sizeof(float) + tail, '\0');
    std::memcpy(bytes.data(), recording.data(), bytes.size());
    const std::filesystem::path path = root() / "lecture.f32";
    write_file(path, bytes);
    return path;
  }

  // Runs the example on `recording` with Debian's interpreter. One that waits for an
  // answer that never comes ends only when the program stops under it, after the guard.
  CommandResult run_example(const std::filesystem::path& recording) {
    std::future<CommandResult> run = std::async(std::launch::async, run_command, example_command(recording));
    if (!eventually([&] { return run.wait_for(0s) == std::future_status::ready; })) {
      ADD_FAILURE() << "the example still waits; the program stops under it";
      program_.stop();
    }
    return run.get();
  }

  std::vector<std::string> example_command(const std::filesystem::path& recording) const {
    return {QUELLVOX_SYSTEM_PYTHON, script().string(), recording.string()};
  }

  // Where SetUp writes the Python of the README's example.
  std::filesystem::path script() const { return root() / "example.py"; }
};

TEST_F(ReadmeExample, TranscribesARecordingOverAFrameAndAnUtteranceWhoseResultsOutwaitTheKeepAlive) {
  const std::filesystem::path recording = write_recording(kRecordingSamples);
  install(word_model_a(), "ggml-small.bin");
  start_program();
  ASSERT_TRUE(program_.wait_for_output("Whisper model 'small' loaded successfully")) << program_.output();

  // A first utterance starts the transcription lane's thread.
  SttClient client(port_);
  const std::vector<float> phrase = read_samples("phrase-1s.f32");
  client.send_samples(phrase);
  client.send_text(R"({"type":"end"})");
  ASSERT_EQ(client.read(), kProcessing);
  ASSERT_EQ(client.read(), word_model_final(phrase.size()));

  std::future<CommandResult> run;
  {
    const FrozenThreads lane(program_.pid(), "transcription");
    ASSERT_EQ(lane.error(), "");
    run = std::async(std::launch::async, run_command, example_command(recording));
    // Until the first utterance arrived and the session waits for its transcription,
    // or the example gave up before.
    const std::string processing = "Processing " + std::to_string(kUtteranceSamples) + " samples";
    const auto example_ended = [&] { return run.wait_for(0s) == std::future_status::ready; };
    const auto waiting = [&] { return program_.output().find(processing) != std::string::npos; };
    ASSERT_TRUE(eventually([&] { return waiting() || example_ended(); })) << program_.output();
    if (!example_ended()) std::this_thread::sleep_for(kLaneHeld);
  }
  const CommandResult result = run.get();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, kReady + "\n" + kProcessing + "\n" + word_model_final(kUtteranceSamples) + "\n" +
                               kProcessing + "\n" + word_model_final(kRecordingSamples - kUtteranceSamples) + "\n");
  EXPECT_TRUE(program_.running());
}

// A piece with no whole sample in it, alone (`head -c 3 speech.f32`) or after the last
// ten-minute piece: the server answers its "end" with nothing, so the example sends none.
// No model is loaded, so the ten-minute piece is answered at once.
TEST_F(ReadmeExample, SendsNoEndForAPieceWithoutAWholeSample) {
  struct Case {
    std::size_t samples;
    std::size_t tail;
    std::string output;
  };
  const std::vector<Case> cases = {
      {0, 1, kReady + "\n"},
      {0, 3, kReady + "\n"},
      {kUtteranceSamples, 2, kReady + "\n" + kProcessing + "\n" + kNoModel + "\n"},
  };
  start_program();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples and " + std::to_string(c.tail) + " bytes");
    const CommandResult result = run_example(write_recording(c.samples, c.tail));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, c.output);
    ASSERT_TRUE(program_.running());
  }
}

}  // namespace
}  // namespace quellvox::testing
