// Sessions that run out of memory while they read their audio: with the program's
// address space bounded, many clients send a 64 MiB message at once. The sessions that
// find no memory end as a failed read ends them, and the program goes on serving and
// transcribing for everyone else. A sanitizer's shadow memory does not fit under such a
// bound, so this runs on a build without sanitizers.
#include <sys/resource.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/websocket/client_frames.h"
#include "server/websocket/server_messages.h"
#include "support/eventually.h"
#include "support/fixture_files.h"
#include "support/occurrences.h"
#include "support/process_state.h"
#include "support/program_fixture.h"
#include "support/stt_client.h"

namespace quellvox::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::Bytes;
using test::Frame;
using test::kProcessing;
using test::kReady;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kClients = 30;
// Room above what the program holds when the clients start: a few of the messages fit,
// not thirty.
constexpr std::uint64_t kHeadroom = 1024 * kMiB;

// One binary message of 64 MiB, in four fragments of 16 MiB (the most a frame may carry).
Bytes largest_message() {
  Bytes message;
  for (int i = 0; i < 4; ++i) {
    Frame fragment(i == 0 ? 0x2 : 0x0, std::string(16 * kMiB, '\0'));
    if (i < 3) fragment.not_final();
    const Bytes bytes = fragment.bytes();
    message.insert(message.end(), bytes.begin(), bytes.end());
  }
  return message;
}

class SttMemoryLimit : public ProgramFixture {};

TEST_F(SttMemoryLimit, SessionsThatFindNoMemoryEndAloneAndTheProgramGoesOn) {
  install(word_model_a(), "ggml-small.bin");
  start_program();
  ASSERT_TRUE(program_.wait_for_output("Whisper model 'small' loaded successfully")) << program_.output();

  // The sessions start before the bound, so that their start-up work has its threads.
  std::vector<std::unique_ptr<SttClient>> clients;
  for (std::size_t i = 0; i < kClients; ++i) clients.push_back(std::make_unique<SttClient>(port_));
  for (auto& client : clients) {
    client->send_text(R"({"type":"config"})");
    ASSERT_EQ(client->read(), kReady);
  }
  const std::optional<std::uint64_t> in_use = process_memory_bytes(program_.pid(), "VmSize");
  ASSERT_TRUE(in_use.has_value());
  const rlimit bound{.rlim_cur = *in_use + kHeadroom, .rlim_max = *in_use + kHeadroom};
  ASSERT_EQ(prlimit(program_.pid(), RLIMIT_AS, &bound, nullptr), 0);

  // Each client sends the message, then asks for "ready": a session that ran out of
  // memory has ended its connection instead.
  const Bytes message = largest_message();
  std::vector<std::optional<std::string>> answers(kClients);
  {
    std::vector<std::jthread> senders;
    for (std::size_t i = 0; i < kClients; ++i) {
      senders.emplace_back([&, i] {
        try {
          clients[i]->send_raw(message);
          clients[i]->send_text(R"({"type":"config"})");
          answers[i] = clients[i]->read();
        } catch (const std::exception&) {
          // The server closed the connection while the client was still writing.
        }
      });
    }
  }
  std::size_t ended = 0;
  for (const auto& answer : answers) {
    if (!answer) {
      ++ended;
    } else {
      EXPECT_EQ(*answer, kReady);
    }
  }
  EXPECT_GT(ended, 0u) << "the bound left memory for every message: the test tested nothing";
  EXPECT_TRUE(eventually([&] {
    return occurrences(program_.output(), "STT WebSocket client disconnected") == ended;
  })) << program_.output();
  clients.clear();
  ASSERT_TRUE(eventually([&] {
    return occurrences(program_.output(), "STT WebSocket client disconnected") == kClients;
  })) << program_.output();

  // Still under the bound, a new session transcribes.
  SttClient next(port_);
  next.send_samples(read_samples("phrase-1s.f32"));
  next.send_text(R"({"type":"end"})");
  EXPECT_EQ(next.read(), kProcessing);
  EXPECT_EQ(next.read(), test::word_model_final(16000));
  EXPECT_TRUE(program_.running());
  EXPECT_THAT(program_.output(), Not(HasSubstr("terminate called")));
}

}  // namespace
}  // namespace quellvox::testing
