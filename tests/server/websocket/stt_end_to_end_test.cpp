// The real program on a free loopback port, reached by WebSocket clients and raw bytes.
#include <boost/beast/version.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/curl_client.h"
#include "support/fixture_files.h"
#include "support/occurrences.h"
#include "support/program_fixture.h"
#include "support/raw_connection.h"
#include "server/websocket/client_frames.h"
#include "server/websocket/server_messages.h"
#include "support/stt_client.h"

namespace quellvox::testing {
namespace {

using ::testing::HasSubstr;
using test::Bytes;
using test::close_frame;
using test::Frame;
using test::kNoModel;
using test::kNotFinite;
using test::kProcessing;
using test::kReady;
using test::word_model_final;

// The server's limits tested below are given in these units: 16 MiB for a frame and 64 MiB for a
// message.
constexpr std::size_t kMiB = 1024 * 1024;

class SttEndToEnd : public ProgramFixture {
 protected:
  // Starts the program; with a model, that model is the active "small" model and the
  // program has loaded it before this returns.
  void start(const std::filesystem::path& model = {}) {
    // The model is installed under the name the program loads as "small", before the program
    // starts.
    if (!model.empty()) install(model, "ggml-small.bin");
    start_program();
    if (!model.empty()) {
      // A failed ASSERT inside this helper returns only from start(); the calling test goes on and
      // fails on its own expectations.
      ASSERT_TRUE(program_.wait_for_output("Whisper model 'small' loaded successfully")) << program_.output();
    }
  }

  // Waits until the log holds `line` n times: the log reaches the test after the replies,
  // and a session that ends after a transcription logs its end only then. The limit
  // leaves room for a random model's transcription on a loaded machine.
  void expect_log_count(const std::string& line, std::size_t n) {
    // Polls every 100 ms until the count reaches n or three minutes pass. The check after the loop
    // wants exactly n, so any extra lines fail as well.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (occurrences(program_.output(), line) < n && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(occurrences(program_.output(), line), n) << program_.output();
  }
  // The log counts every session since the program started, so n is the total ended so far, not
  // the number ended by the latest step.
  void wait_for_disconnects(std::size_t n) { expect_log_count("STT WebSocket client disconnected", n); }
};

std::string request(const std::string& method, const std::string& path, const std::string& headers,
                    const std::string& version = "HTTP/1.1") {
  return method + " " + path + " " + version + "\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

const std::string kUpgradeHeaders =
    "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n";

TEST_F(SttEndToEnd, HandshakeIsCheckedBeforeTheUpgrade) {
  start();
  struct Case {
    std::string name, request;
    unsigned status;
    std::string body_or_accept;  // the refusal's body, or the accept key of a 101
  };
  // The accept value depends only on Sec-WebSocket-Key, so every case that sends kUpgradeHeaders
  // expects the same value. A list in Upgrade is refused, while a list in Connection, mixed case,
  // a key of any length and HTTP/1.0 are all accepted.
  const std::vector<Case> cases = {
      {"no upgrade headers", request("GET", "/stt", ""), 400, "Connection header did not include 'upgrade'"},
      {"upgrade list", request("GET", "/stt/batch",
                               "Connection: Upgrade\r\nUpgrade: websocket, h2c\r\nSec-WebSocket-Key: x\r\n"
                               "Sec-WebSocket-Version: 13\r\n"),
       400, "`Upgrade` header did not include 'websocket'"},
      {"no key", request("GET", "/stt", "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"),
       400, "`Sec-WebSocket-Key` header missing"},
      {"version 8", request("GET", "/stt", "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: x\r\n"
                                           "Sec-WebSocket-Version: 8\r\n"),
       400, "`Sec-WebSocket-Version` header did not include '13'"},
      {"plain", request("GET", "/stt", kUpgradeHeaders), 101, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"batch path", request("GET", "/stt/batch", kUpgradeHeaders), 101, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"token list, capitals, subprotocol offered",
       request("GET", "/stt",
               "Connection: keep-alive, Upgrade\r\nUpgrade: WebSocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: chat\r\n"
               "Sec-WebSocket-Extensions: permessage-deflate\r\n"),
       101, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"long key", request("GET", "/stt",
                           "Connection: upgrade\r\nUpgrade: websocket\r\n"
                           "Sec-WebSocket-Key: a-key-that-is-longer-than-24-characters\r\nSec-WebSocket-Version: 13\r\n"),
       101, "Oj0TZBchEJiDA5swfcApZm03TaM="},
      {"HTTP/1.0", request("GET", "/stt", kUpgradeHeaders, "HTTP/1.0"), 101, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpAnswer answer = http_exchange(port_, c.request);
    EXPECT_EQ(answer.status, c.status);
    // Refusals and 101 answers alike carry the CORS headers.
    EXPECT_EQ(answer.header("access-control-allow-origin"), "*");
    EXPECT_EQ(answer.header("vary"), "origin, access-control-request-method, access-control-request-headers");
    if (c.status != 101) {
      EXPECT_FALSE(answer.header("server"));
      EXPECT_EQ(answer.body, c.body_or_accept);
      EXPECT_EQ(answer.header("content-type"), "text/plain; charset=utf-8");
      continue;
    }
    EXPECT_EQ(answer.header("sec-websocket-accept"), c.body_or_accept);
    EXPECT_EQ(answer.header("upgrade"), "websocket");
    EXPECT_EQ(answer.header("connection"), "upgrade");
    // Offered subprotocols and extensions are never agreed to; the answer names neither of them.
    EXPECT_FALSE(answer.header("sec-websocket-protocol"));
    EXPECT_FALSE(answer.header("sec-websocket-extensions"));
  }
}

// The protocol layer writes the answer; the accept value and the CORS headers come from
// its decorator, which must replace the layer's own value, not add a second one.
TEST_F(SttEndToEnd, AnswersTheUpgradeWithOneHeadInAFixedOrder) {
  start();
  const std::string cors =
      "access-control-allow-origin: *\r\n"
      "vary: origin, access-control-request-method, access-control-request-headers\r\n";
  // The whole expected head, byte for byte, in this header order: Upgrade, Connection, Accept, the
  // CORS pair, Server. The Server value is the Beast version string, joined in as a literal.
  auto head = [&](const std::string& accept) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: upgrade\r\n"
           "Sec-WebSocket-Accept: " + accept + "\r\n" + cors + "Server: " BOOST_BEAST_VERSION_STRING "\r\n\r\n";
  };
  struct Case {
    std::string name, request, head;
  };
  const std::vector<Case> cases = {
      {"plain", request("GET", "/stt", kUpgradeHeaders), head("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=")},
      {"HTTP/1.0", request("GET", "/stt/batch", kUpgradeHeaders, "HTTP/1.0"), head("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=")},
      {"long key", request("GET", "/stt",
                           "Connection: upgrade\r\nUpgrade: websocket\r\n"
                           "Sec-WebSocket-Key: a-key-that-is-longer-than-24-characters\r\nSec-WebSocket-Version: 13\r\n"),
       head("Oj0TZBchEJiDA5swfcApZm03TaM=")},
      {"empty key", request("GET", "/stt", "Connection: upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key:\r\n"
                                           "Sec-WebSocket-Version: 13\r\n"),
       head("Kfh9QIsMVZcl6xEPYxPHzW8SZ8w=")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port_);
    ASSERT_TRUE(connection.send(c.request));
    // The received bytes are compared up to and including the blank line, so a repeated or moved
    // header fails the case.
    EXPECT_EQ(connection.receive_until("\r\n\r\n", std::chrono::seconds(10)), c.head);
  }
}

std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST_F(SttEndToEnd, FramesSentWithTheUpgradeRequestAreNotLost) {
  start();
  const std::string upgrade = request("GET", "/stt", kUpgradeHeaders);
  const std::string config = text(test::text_frame(R"({"type":"config"})"));
  const std::string bye = text(close_frame(1000, "bye"));
  // A server frame is unmasked: 0x81 is a final text frame, and the next byte is the length, which
  // has to fit in one byte, as kReady does.
  const std::string ready = std::string{'\x81', static_cast<char>(kReady.size())}.append(kReady);
  const std::string bye_answer = std::string("\x88\x05\x03\xE8", 4) + "bye";
  struct Case {
    std::string name;
    std::string first, second;  // the second write waits for the answer to the upgrade
    std::string frames;         // all the server sends after that answer
  };
  // Frames that arrive with the upgrade, or behind an earlier request in the same write, must
  // still reach the session. In "split", one frame is cut across the point where the HTTP layer
  // hands the connection to the WebSocket layer.
  const std::vector<Case> cases = {
      {"in the same write", upgrade + config + config + config + bye, "", ready + ready + ready + bye_answer},
      {"behind a pipelined request", request("OPTIONS", "/stt", "") + upgrade + config + config + config + bye, "",
       ready + ready + ready + bye_answer},
      {"split over the hand-over", upgrade + config.substr(0, 3), config.substr(3) + bye, ready + bye_answer},
      // The guard sees them first: a faulty frame ends the session without a reply.
      {"past the frame guard", upgrade + text(Frame(0x1, R"({"type":"config"})").unmasked().bytes()) + config, "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port_);
    ASSERT_TRUE(connection.send(c.first));
    std::string received;
    if (!c.second.empty()) {
      // The rest of the frame is sent only once the 101 head has come back, so it arrives after
      // the hand-over.
      received = connection.receive_until("\r\n\r\n", std::chrono::seconds(10));
      ASSERT_TRUE(connection.send(c.second));
    }
    received += connection.receive_until_closed(std::chrono::seconds(10));
    // The search for the end of the head starts at the 101 status line, which skips the answer to
    // the pipelined OPTIONS request. If no 101 came, both searches give npos and the ASSERT below
    // stops the case.
    const std::size_t head_end = received.find("\r\n\r\n", received.find("HTTP/1.1 101 "));
    ASSERT_NE(head_end, std::string::npos) << received;
    EXPECT_EQ(received.substr(head_end + 4), c.frames);
  }
  // Each case is one session, so each must log one disconnect.
  wait_for_disconnects(cases.size());
}

TEST_F(SttEndToEnd, MessagesWithoutAModelLoaded) {
  start();
  for (const std::string path : {"/stt", "/stt/batch"}) {
    SCOPED_TRACE(path);
    SttClient client(port_, path);
    // An end with nothing buffered gets no reply; the next read sees the ready, which proves it.
    client.send_text(R"({"type":"end"})");  // nothing buffered: no answer
    client.send_text(R"({"type":"config"})");
    EXPECT_EQ(client.read(), kReady);
    // A language that is not a string is still answered with ready.
    client.send_text(R"({"type":"config","language":5})");
    EXPECT_EQ(client.read(), kReady);
    // None of these is a config or end message in the exact form, so none of them gets a reply.
    for (const char* ignored : {R"({"type":"END"})", R"({"type":"stop"})", R"({"kind":"end"})", R"(["end"])",
                                R"("end")", "not json"}) {
      client.send_text(ignored);
    }
    // 10 bytes give 2 samples and the 2 left over are dropped; the two frames after it add
    // nothing, so 2 samples are processed.
    client.send_binary(Bytes{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0xBF, 0x01, 0x02});  // 2 samples
    client.send_binary(Bytes{0x01, 0x02, 0x03});                                            // none
    client.send_binary(Bytes{});
    client.send_text(R"({"type":"end","language":"en"})");
    EXPECT_EQ(client.read(), kProcessing);
    // Without a model, the utterance is still announced as processing before the error comes.
    EXPECT_EQ(client.read(), kNoModel);
    client.send_text(R"({"type":"end"})");  // the buffer went with the failed utterance
    client.send_text(R"({"type":"config","language":"en"})");
    EXPECT_EQ(client.read(), kReady);
    client.close(1000, "bye");
    EXPECT_EQ(client.close_frame(), (std::pair<std::uint16_t, std::string>{1000, "bye"}));
  }
  wait_for_disconnects(2);
  const std::string log = program_.output();
  EXPECT_EQ(occurrences(log, "quellvox_desktop::server: STT WebSocket client connected"), 2u) << log;
  EXPECT_EQ(occurrences(log, "quellvox_desktop::server: Processing 2 samples (0.0s of audio)"), 2u) << log;
}

TEST_F(SttEndToEnd, CloseFramesAreAnsweredAndDisallowedCodesGetProtocolViolation) {
  start();
  const std::string violation = std::string("\x88\x14\x03\xEA", 4) + "Protocol violation";
  struct Case {
    std::string name;
    Bytes close;
    std::string answer;  // every byte the server sends before it closes the connection
  };
  // A valid code is echoed back with its reason, and an empty payload gets an empty close frame.
  // The codes 1005 and 5000 get a close with code 1002 and the reason "Protocol violation". A
  // one-byte payload or a reason that is not UTF-8 ends the connection with no close frame at all.
  const std::vector<Case> cases = {
      {"1000 with reason", close_frame(1000, "bye"), std::string("\x88\x05\x03\xE8", 4) + "bye"},
      {"4999", close_frame(4999), std::string("\x88\x02\x13\x87", 4)},
      {"no payload", Frame(0x8).bytes(), std::string("\x88\x00", 2)},
      {"1005", close_frame(1005, "x"), violation},
      {"5000", close_frame(5000), violation},
      {"one byte payload", Frame(0x8, "\x03").bytes(), ""},
      {"reason not UTF-8", close_frame(1000, "\xC3"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SttClient client(port_);
    client.send_raw(c.close);
    EXPECT_EQ(client.raw_until_eof(), c.answer);
  }
  wait_for_disconnects(cases.size());
}

TEST_F(SttEndToEnd, ProtocolFaultsEndTheSessionWithoutAReply) {
  start();
  // Four fragments of 16 MiB each, none of them final, then a final one byte: a message of 64 MiB
  // + 1 in which no single frame passes the 16 MiB frame limit.
  Bytes fragments = Frame(0x2, std::string(16 * kMiB, '\0')).not_final().bytes();
  const Bytes continuation = Frame(0x0, std::string(16 * kMiB, '\0')).not_final().bytes();
  for (int i = 0; i < 3; ++i) fragments.insert(fragments.end(), continuation.begin(), continuation.end());
  const Bytes one_more = Frame(0x0, "x").bytes();
  fragments.insert(fragments.end(), one_more.begin(), one_more.end());
  struct Case {
    std::string name;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"unmasked", Frame(0x1, R"({"type":"config"})").unmasked().bytes()},
      {"invalid UTF-8", Frame(0x1, "{\"type\":\"config\",\"language\":\"\xC3\x28\"}").bytes()},
      {"reserved bit", Frame(0x1, R"({"type":"config"})").reserved(0x40).bytes()},
      {"frame of 16 MiB + 1", Frame(0x2).declared_length(16 * kMiB + 1).bytes()},
      {"message of 64 MiB + 1", fragments},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SttClient client(port_);
    // Buffered samples come first, so that the check below can show a faulty frame drops them
    // without a transcription.
    client.send_samples(std::vector<float>(160, 0.25f));
    client.send_raw(c.bytes);
    EXPECT_EQ(client.raw_until_eof(), "");
  }
  wait_for_disconnects(cases.size());
  // No "Processing" line appears in the log: none of the buffered samples reached the
  // transcription step.
  EXPECT_THAT(program_.output(), ::testing::Not(HasSubstr("Processing")));
}

TEST_F(SttEndToEnd, AFrameOfExactly16MiBIsAccepted) {
  start();
  SttClient client(port_);
  // 16 MiB of floats is 4,194,304 samples; at 16 kHz that is 262.144 s, logged as 262.1 s.
  client.send_samples(std::vector<float>(16 * kMiB / 4, 0.0f));
  client.send_text(R"({"type":"end"})");
  EXPECT_EQ(client.read(), kProcessing);
  EXPECT_EQ(client.read(), kNoModel);
  expect_log_count("quellvox_desktop::server: Processing 4194304 samples (262.1s of audio)", 1);
}

// A "final" message as the protocol describes it.
void expect_final(const std::optional<std::string>& message) {
  ASSERT_TRUE(message.has_value());
  const nlohmann::json value = nlohmann::json::parse(*message);
  EXPECT_EQ(value.size(), 3u) << *message;
  EXPECT_EQ(value["type"], "final") << *message;
  EXPECT_TRUE(value["text"].is_string()) << *message;
  ASSERT_TRUE(value["segments"].is_array()) << *message;
  for (const auto& segment : value["segments"]) {
    EXPECT_TRUE(segment["start"].is_number_integer() && segment["end"].is_number_integer()) << *message;
    EXPECT_TRUE(segment["text"].is_string()) << *message;
  }
}

TEST_F(SttEndToEnd, UtterancesSentWithoutWaitingAreAnsweredInOrder) {
  start(word_model_a());
  const std::vector<float> phrase = read_samples("phrase-1s.f32");
  const std::size_t half = phrase.size() / 2;
  SttClient client(port_);
  client.send_samples(std::span(phrase).first(half));
  // A config between two halves answers with ready but does not end the utterance: both halves
  // join into one utterance of 16000 samples.
  client.send_text(R"({"type":"config","language":"en"})");
  client.send_samples(std::span(phrase).subspan(half));
  client.send_text(R"({"type":"end"})");
  client.send_samples(phrase);
  client.send_text(R"({"type":"end"})");
  client.send_text(R"({"type":"end"})");  // read only after the second utterance: buffer empty
  // The client reads only after everything has been sent, so all replies must come back in the
  // order their messages went out.
  EXPECT_EQ(client.read(), kReady);
  EXPECT_EQ(client.read(), kProcessing);
  expect_final(client.read());
  EXPECT_EQ(client.read(), kProcessing);
  expect_final(client.read());
  client.send_text(R"({"type":"config"})");
  EXPECT_EQ(client.read(), kReady);
  expect_log_count("Processing 16000 samples (1.0s of audio)", 2);
}

// The recording as a client that mistakes the format sends it: 16-bit PCM, each sample
// a little-endian 16-bit integer.
Bytes pcm16_bytes(const std::vector<float>& samples) {
  Bytes bytes;
  for (const float sample : samples) {
    // Clamped to [-1, 1], scaled by 32767 and rounded; for example, 0.5 gives 16383.5, which
    // rounds to 16384 and goes out as 0x00, 0x40.
    const auto value = static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
    const auto bits = static_cast<std::uint16_t>(value);
    bytes.push_back(static_cast<std::uint8_t>(bits));
    bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  return bytes;
}

// How many of `bytes`, read 4 at a time as floats, are NaN or infinite.
std::size_t non_finite_floats(const Bytes& bytes) {
  std::size_t found = 0;
  // A trailing run of fewer than 4 bytes is skipped, the same way the decoder drops it.
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    float sample = 0;
    std::memcpy(&sample, &bytes[at], sizeof sample);
    if (!std::isfinite(sample)) ++found;
  }
  return found;
}

// The frame's bytes of 32-bit float samples.
Bytes float_bytes(const std::vector<float>& samples) {
  const auto* first = reinterpret_cast<const std::uint8_t*>(samples.data());
  return {first, first + samples.size() * sizeof(float)};
}

TEST_F(SttEndToEnd, AnUtteranceWithSamplesThatAreNotNumbersIsRefusedUntranscribedAndTheNextOneGoesOn) {
  start(word_model_a());
  const std::vector<float> phrase = read_samples("phrase-1s.f32");
  const Bytes pcm = pcm16_bytes(phrase);
  // Without at least one non-finite reading, the PCM case would not test a refusal.
  ASSERT_GT(non_finite_floats(pcm), 0u) << "the recording as 16-bit PCM holds what reads as NaN or infinity";
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    std::string name;
    std::vector<Bytes> frames;
  };
  const std::vector<Case> cases = {
      {"16-bit PCM of a recording", {pcm}},
      {"NaN", {float_bytes({0.25f, -0.5f, kNaN, 0.25f})}},
      {"+inf in an earlier frame", {float_bytes({kInfinity}), float_bytes(phrase)}},
      {"-inf", {float_bytes(phrase), float_bytes({0.5f, -kInfinity})}},
  };
  SttClient client(port_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Bytes& frame : c.frames) client.send_binary(frame);
    client.send_text(R"({"type":"end"})");
    EXPECT_EQ(client.read(), kProcessing);
    EXPECT_EQ(client.read(), kNotFinite);
    // The next utterance starts from an empty buffer.
    client.send_samples(phrase);
    client.send_text(R"({"type":"end"})");
    EXPECT_EQ(client.read(), kProcessing);
    // The good utterance that follows shows the refused one left nothing behind in the buffer.
    EXPECT_EQ(client.read(), word_model_final(phrase.size()));
  }
  // Finite samples far beyond one are transcribed as any others.
  std::vector<float> loud = phrase;
  // 3.0e38 is still a finite float, so it is transcribed like any other sample.
  loud.back() = 3.0e38f;
  client.send_samples(loud);
  client.send_text(R"({"type":"end"})");
  EXPECT_EQ(client.read(), kProcessing);
  expect_final(client.read());
  client.close(1000, "bye");
  // The session's last line: every line before it is in the output.
  wait_for_disconnects(1);
  const std::string log = program_.output();
  // Only the four good phrases and the loud one are logged and transcribed. The four refused
  // utterances, although answered with processing, never reach whisper; the count of whisper's own
  // setup line shows this.
  const std::size_t transcribed = cases.size() + 1;
  EXPECT_EQ(occurrences(log, "Processing "), transcribed) << log;
  EXPECT_EQ(occurrences(log, "Processing 16000 samples (1.0s of audio)"), transcribed) << log;
  EXPECT_EQ(occurrences(log, test::kTranscriptionStarts), transcribed) << log;
}

TEST_F(SttEndToEnd, OtherRequestsAreAnsweredWhileATranscriptionRuns) {
  start(model_a());  // random weights: its transcription runs long enough to overlap the requests
  SttClient client(port_);
  client.send_samples(read_samples("phrase-1s.f32"));
  client.send_text(R"({"type":"end"})");
  EXPECT_EQ(client.read(), kProcessing);
  // The model listing takes no engine lock, so nothing but a blocked server delays it.
  const CurlAnswer models = curl_request(Protocol::Http1, port_, "GET", "/models");
  EXPECT_EQ(models.status, 200u);
  EXPECT_THAT(models.body, HasSubstr(R"("name":"small")"));
  SttClient second(port_);
  second.send_text(R"({"type":"config"})");
  EXPECT_EQ(second.read(), kReady);
  // The final arrives only after the other two requests have been answered.
  expect_final(client.read());
}

TEST_F(SttEndToEnd, AClientThatLeavesDuringATranscriptionEndsItsSessionAfterIt) {
  start(model_a());  // random weights: the client leaves while the transcription still runs
  {
    SttClient client(port_);
    client.send_samples(read_samples("phrase-1s.f32"));
    client.send_text(R"({"type":"end"})");
    EXPECT_EQ(client.read(), kProcessing);
    // drop() leaves without a close handshake while the transcription is still running.
    client.drop();
  }
  wait_for_disconnects(1);
  const std::string log = program_.output();
  const auto processing = log.find("Processing 16000 samples (1.0s of audio)");
  ASSERT_NE(processing, std::string::npos) << log;
  // The disconnect is searched for only after the Processing line, so the session must log its end
  // after the transcription has started.
  EXPECT_NE(log.find("STT WebSocket client disconnected", processing), std::string::npos) << log;
  // The server is still there for the next client.
  SttClient next(port_);
  // A new session is answered, so the session that ended mid-transcription did not bring the
  // server down.
  next.send_text(R"({"type":"config"})");
  EXPECT_EQ(next.read(), kReady);
}

}  // namespace
}  // namespace quellvox::testing
