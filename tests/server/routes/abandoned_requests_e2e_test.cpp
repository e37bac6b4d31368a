// Requests whose clients have gone, as any web page can leave them: it sends a request
// that has to wait (GET "/health" behind a transcription, a change or a deletion behind
// it, an activation or a device change behind a load),
// aborts it after a moment and sends the next. Each such request lets go of its thread
// and its descriptor once its client has gone, while the clients that stay are answered
// as before; and the usual soft limit on open files does not stop the program while the
// system allows more.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/websocket/server_messages.h"
#include "support/curl_client.h"
#include "support/eventually.h"
#include "support/fixture_files.h"
#include "support/frozen_threads.h"
#include "support/occurrences.h"
#include "support/process_state.h"
#include "support/program_fixture.h"
#include "support/raw_connection.h"
#include "support/stt_client.h"

namespace quellvox::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Request {
  std::string method;
  std::string path;
  std::string json_body = "";  // sent as application/json when there is one
};
const Request kHealth{"GET", "/health"};
Request activation(const std::string& model) { return {"POST", "/models/" + model + "/activate"}; }
// A change any page may send once the CORS preflight has passed.
const Request kLanguageChange{"POST", "/config", R"({"language":"en"})"};
const Request kDeletion{"DELETE", "/models/base"};

std::string http1(const Request& request) {
  const std::string content_type = request.json_body.empty() ? "" : "Content-Type: application/json\r\n";
  return request.method + " " + request.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + content_type +
         "Content-Length: " + std::to_string(request.json_body.size()) + "\r\nConnection: close\r\n\r\n" +
         request.json_body;
}

// HTTP/2 as a client writes it, as far as these tests need: frames, and header blocks of
// the static table's entries and literal values (RFC 7540, RFC 7541).
std::string http2_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, const std::string& payload) {
  const auto size = static_cast<std::uint32_t>(payload.size());
  std::string frame{static_cast<char>(size >> 16), static_cast<char>(size >> 8), static_cast<char>(size),
                    static_cast<char>(type), static_cast<char>(flags)};
  for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>(stream >> shift);
  return frame + payload;
}
constexpr std::uint8_t kData = 0x0, kHeaders = 0x1, kResetStream = 0x3, kSettings = 0x4;
constexpr std::uint8_t kEndStream = 0x1, kEndHeaders = 0x4, kAck = 0x1;
// A field without indexing whose name is entry `name` (below 15) of the static table.
std::string literal_field(std::uint8_t name, const std::string& value) {
  return std::string{static_cast<char>(name), static_cast<char>(value.size())} + value;
}
// A field without indexing with a name of its own.
std::string literal_field(const std::string& name, const std::string& value) {
  return std::string{'\0', static_cast<char>(name.size())} + name + static_cast<char>(value.size()) + value;
}
std::string http2_request(std::uint32_t stream, const Request& request) {
  const std::string method = request.method == "GET"    ? "\x82"  // static entries 2 and 3
                             : request.method == "POST" ? "\x83"
                                                        : literal_field(2, request.method);
  std::string fields = method + "\x86" /* :scheme http */ + literal_field(4, request.path) /* :path */ +
                       literal_field(1, "127.0.0.1") /* :authority */;
  if (request.json_body.empty()) return http2_frame(kHeaders, kEndStream | kEndHeaders, stream, fields);
  fields += literal_field("content-type", "application/json");
  return http2_frame(kHeaders, kEndHeaders, stream, fields) + http2_frame(kData, kEndStream, stream, request.json_body);
}
std::string http2_cancel(std::uint32_t stream) {
  return http2_frame(kResetStream, 0, stream, std::string("\0\0\0\x08", 4));  // CANCEL
}

// How a client leaves a request it no longer wants.
enum class Leaving { ClosesItsConnection, ResetsItsStream };
const char* label(Leaving leaving) {
  return leaving == Leaving::ClosesItsConnection ? "http1_connection_closed" : "http2_stream_reset";
}
void PrintTo(Leaving leaving, std::ostream* out) { *out << label(leaving); }

// A page's pace: kAtOnce requests at a time, each left unread after kLeaveAfter.
constexpr int kLeft = 60;
constexpr int kAtOnce = 6;
constexpr auto kLeaveAfter = 100ms;

// Requests a page sends by turns: the first, the second, ..., the first again.
using InTurn = std::vector<Request>;

// Sends kLeft requests, `in_turn` by turns, and leaves each; a client that resets its
// streams does so on one HTTP/2 connection, returned so that it stays open.
std::unique_ptr<RawConnection> send_and_leave(std::uint16_t port, const InTurn& in_turn, Leaving leaving) {
  int next = 0;
  const auto request = [&]() -> const Request& { return in_turn[next++ % in_turn.size()]; };
  if (leaving == Leaving::ClosesItsConnection) {
    for (int sent = 0; sent < kLeft; sent += kAtOnce) {
      std::vector<std::unique_ptr<RawConnection>> batch;
      for (int i = 0; i < kAtOnce; ++i) {
        batch.push_back(std::make_unique<RawConnection>(port));
        EXPECT_TRUE(batch.back()->send(http1(request())));
      }
      std::this_thread::sleep_for(kLeaveAfter);
    }
    return nullptr;
  }
  auto connection = std::make_unique<RawConnection>(port);
  EXPECT_TRUE(connection->send("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + http2_frame(kSettings, 0, 0, "")));
  const std::string server_settings("\x04\0\0\0\0\0", 6);  // the type, no flags, stream 0
  EXPECT_THAT(connection->receive_until(server_settings, 1min), HasSubstr(server_settings));
  EXPECT_TRUE(connection->send(http2_frame(kSettings, kAck, 0, "")));
  std::uint32_t stream = 1;
  for (int sent = 0; sent < kLeft; sent += kAtOnce) {
    std::string requests, cancels;
    for (int i = 0; i < kAtOnce; ++i, stream += 2) {
      requests += http2_request(stream, request());
      cancels += http2_cancel(stream);
    }
    EXPECT_TRUE(connection->send(requests));
    std::this_thread::sleep_for(kLeaveAfter);
    EXPECT_TRUE(connection->send(cancels));
  }
  return connection;
}

// What the program holds that a request can keep: its threads and its open descriptors.
struct Footprint {
  std::size_t threads = 0;
  std::size_t descriptors = 0;
};

Footprint footprint(pid_t pid) {
  return {process_thread_count(pid).value_or(0), open_descriptor_count(pid).value_or(0)};
}

std::ostream& operator<<(std::ostream& out, const Footprint& f) {
  return out << f.threads << " threads and " << f.descriptors << " descriptors";
}

// The server's network loops (at most four) take connections in turn, and each opens its
// event descriptors with its first one: a clean request for each before the count.
constexpr int kMostNetworkLoops = 4;
void reach_every_network_loop(std::uint16_t port) {
  for (int loop = 0; loop < kMostNetworkLoops; ++loop) {
    ASSERT_EQ(curl_request(Protocol::Http1, port, "GET", "/models").status, 200u) << "connection " << loop;
  }
}

// The handler pool may keep a thread or two a little longer than the requests.
constexpr std::size_t kSpare = 2;
bool back_to(const Footprint& now, const Footprint& before) {
  return now.threads <= before.threads + kSpare && now.descriptors <= before.descriptors + kSpare;
}

// The model named by the last "Whisper model '<name>' loaded successfully" line of `log`.
std::string last_loaded_model(const std::string& log) {
  const std::regex loaded("Whisper model '([^']*)' loaded successfully");
  std::string last;
  for (auto line = std::sregex_iterator(log.begin(), log.end(), loaded); line != std::sregex_iterator(); ++line) {
    last = (*line)[1];
  }
  return last;
}

// Whether every thread of the process named `name` was held still where it holds no lock
// that another thread may need: in its own code or waiting on a futex, not in another
// system call, such as the memory calls an allocator makes under its lock, a thread
// start, or a write under a stream's lock.
bool held_at_a_safe_point(pid_t pid, std::string_view name) {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string thread_name;
    std::getline(comm, thread_name);
    if (thread_name != name) continue;
    std::ifstream syscall(task.path() / "syscall");
    long number = 0;
    if (!(syscall >> number) || (number != -1 && number != SYS_futex)) return false;
  }
  return true;
}

// How often a test tries to catch a transcription holding the engine.
constexpr int kTries = 5;

// The program with a random-weight model as "small", the active one: its transcriptions
// take a while.
class AbandonedRequests : public ProgramFixture {
 protected:
  void start_with_random_model() {
    install(model_a(), "ggml-small.bin");
    start_program();
    ASSERT_TRUE(program_.wait_for_output("Whisper model 'small' loaded successfully")) << program_.output();
    speaker_ = std::make_unique<SttClient>(port_);
  }

  // Holds the transcription lane still while one of its transcriptions holds the engine,
  // so that the engine stays busy as long as the test needs. That is so once a clean
  // client's `request`, which waits for the engine, goes unanswered with the lane held;
  // its connection is left waiting in waiting_.
  void hold_engine(const Request& request) {
    const std::vector<float> speech = read_samples("speech-10s.f32");
    for (int attempt = 0; attempt < kTries; ++attempt) {
      const std::size_t started = occurrences(program_.output(), test::kTranscriptionStarts);
      speaker_->send_samples(speech);
      speaker_->send_text(R"({"type":"end"})");
      ASSERT_EQ(speaker_->read(), test::kProcessing);
      ASSERT_TRUE(eventually([&] { return occurrences(program_.output(), test::kTranscriptionStarts) > started; }))
          << program_.output();
      const bool held = hold_lane();
      auto client = std::make_unique<RawConnection>(port_);
      ASSERT_TRUE(client->send(http1(request)));
      if (held && client->receive_until("HTTP/1.1", 2s).empty()) {
        waiting_ = std::move(client);
        return;
      }
      lane_.reset();  // the transcription ended before the lane was held
      expect_final();
    }
    FAIL() << "no transcription was caught holding the engine in " << kTries << " tries";
  }

  // Lets the lane go on: the held transcription ends, and its final reaches its client.
  void release_engine() {
    lane_.reset();
    expect_final();
  }

  std::unique_ptr<RawConnection> waiting_;

 private:
  // Whether the lane's threads are held, at a safe point.
  bool hold_lane() {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      lane_.emplace(program_.pid(), "transcription");
      if (lane_->size() > 0 && held_at_a_safe_point(program_.pid(), "transcription")) return true;
      lane_.reset();
    }
    return false;
  }

  void expect_final() {
    const std::optional<std::string> final = speaker_->read();
    ASSERT_TRUE(final.has_value());
    EXPECT_THAT(*final, HasSubstr(R"("type":"final")"));
  }

  std::unique_ptr<SttClient> speaker_;
  std::optional<FrozenThreads> lane_;
};

class LeftRequests : public AbandonedRequests, public ::testing::WithParamInterface<Leaving> {
 protected:
  // Sends kLeft of each run of requests in turn and leaves them: each time the program's
  // threads and descriptors come back to where they were, and a route that waits for
  // nothing answers meanwhile.
  void expect_left_requests_let_go(std::initializer_list<InTurn> runs) {
    reach_every_network_loop(port_);
    const Footprint before = footprint(program_.pid());
    for (const InTurn& in_turn : runs) {
      SCOPED_TRACE(in_turn.front().method + " " + in_turn.front().path + " " + in_turn.front().json_body);
      const std::unique_ptr<RawConnection> staying = send_and_leave(port_, in_turn, GetParam());
      Footprint now;
      EXPECT_TRUE(eventually([&] { return back_to(now = footprint(program_.pid()), before); }))
          << "from " << before << " to " << now;
      EXPECT_EQ(curl_request(Protocol::Http1, port_, "GET", "/models").status, 200u);
    }
  }
};

// GET "/health" waits for the engine, and every request that needs the configuration
// waits behind it.
TEST_P(LeftRequests, HealthRequestsLetGoWhileATranscriptionHoldsTheEngine) {
  start_with_random_model();
  hold_engine(kHealth);
  ASSERT_TRUE(waiting_);

  expect_left_requests_let_go({{kHealth}});

  release_engine();
  EXPECT_THAT(waiting_->receive_until_closed(1min), StartsWith("HTTP/1.1 200"));
  const CurlAnswer health = curl_request(Protocol::Http1, port_, "GET", "/health");
  EXPECT_EQ(health.status, 200u);
  EXPECT_THAT(health.body, HasSubstr(R"("ready":true)"));
}

// Changes wait for the configuration behind GET "/health", which waits for the engine:
// a change whose client has gone is dropped unapplied.
TEST_P(LeftRequests, ChangesLetGoWhileTheConfigurationWaitsForATranscription) {
  install(word_model_b(), "ggml-base.bin");
  start_with_random_model();
  hold_engine(kHealth);
  ASSERT_TRUE(waiting_);

  expect_left_requests_let_go({{kLanguageChange}, {kDeletion}});

  release_engine();
  EXPECT_THAT(waiting_->receive_until_closed(1min), StartsWith("HTTP/1.1 200"));
  EXPECT_EQ(json::parse(curl_request(Protocol::Http1, port_, "GET", "/config").body)["language"], "ko");
  EXPECT_EQ(json::parse(read_file(config_file()))["language"], "ko");
  EXPECT_TRUE(std::filesystem::exists(models_folder() / "ggml-base.bin"));
}

// Loads run one at a time, and an activation waits for the one before it: here an
// activation's load that waits for the engine to take its model in.
TEST_P(LeftRequests, ActivationsLetGoWhileAnotherLoadRuns) {
  install(word_model_b(), "ggml-base.bin");
  install(word_model_a(), "ggml-tiny.bin");
  start_with_random_model();
  hold_engine(activation("base"));
  ASSERT_TRUE(waiting_);

  expect_left_requests_let_go({{activation("tiny")}});

  release_engine();
  EXPECT_THAT(waiting_->receive_until_closed(1min), HasSubstr(R"({"model":"base","status":"activated"})"));
  // No activation of a client that left was loaded; the configuration names the model
  // the engine loaded last, in memory and in config.json.
  EXPECT_EQ(occurrences(program_.output(), "Loading whisper model: tiny"), 0u) << program_.output();
  EXPECT_EQ(last_loaded_model(program_.output()), "base") << program_.output();
  EXPECT_EQ(json::parse(read_file(config_file()))["active_model"], "base");
  const json health = json::parse(curl_request(Protocol::Http1, port_, "GET", "/health").body);
  EXPECT_EQ(health["stt"]["model"], "base");
  EXPECT_EQ(health["stt"]["ready"], true);
}

// Device changes behind an activation whose load waits for the engine, from 0 to 1 and
// back by turns: each stores its device and leaves a reload in line, and those who sent
// them leave. Their reloads hold no thread, and they supersede one another: once the
// engine is free, it loads the activated model and then reloads it once, on the device
// config.json names; a change whose client stays gets its answer then.
TEST_P(LeftRequests, DeviceChangesLetGoAndTheEngineReloadsOnceForThemAll) {
  install(word_model_b(), "ggml-base.bin");
  // The activation loads on device 5, the changes' reloads on 0 or 1.
  json settings = json::parse(read_file(config_file()));
  settings["gpu_device"] = 5;
  write_file(config_file(), settings.dump());
  start_with_random_model();
  hold_engine(activation("base"));
  ASSERT_TRUE(waiting_);
  const auto reloads = [&] {
    const std::string output = program_.output();
    return occurrences(output, "(gpu_device=0)") + occurrences(output, "(gpu_device=1)");
  };

  expect_left_requests_let_go({{{"POST", "/config", R"({"gpu_device":1})"}, {"POST", "/config", R"({"gpu_device":0})"}}});
  EXPECT_EQ(reloads(), 0u) << "nothing loads before the activation";
  const json stored = json::parse(curl_request(Protocol::Http1, port_, "GET", "/config").body);
  const int other_device = stored["gpu_device"] == 0 ? 1 : 0;
  RawConnection staying(port_);
  ASSERT_TRUE(staying.send(http1({"POST", "/config", json{{"gpu_device", other_device}}.dump()})));

  release_engine();
  EXPECT_THAT(waiting_->receive_until_closed(1min), HasSubstr(R"({"model":"base","status":"activated"})"));
  EXPECT_THAT(staying.receive_until_closed(1min), HasSubstr(R"({"gpu_reloaded":true,"status":"updated"})"));
  const std::string output = program_.output();
  EXPECT_EQ(reloads(), 1u) << output;
  const std::string reload = "Loading whisper model: base from " + (models_folder() / "ggml-base.bin").string() +
                             " (gpu_device=" + std::to_string(other_device) + ")";
  EXPECT_NE(output.find(reload), std::string::npos) << output;
  EXPECT_EQ(last_loaded_model(output), "base") << output;
  const json saved = json::parse(read_file(config_file()));
  EXPECT_EQ(saved["gpu_device"], other_device);
  EXPECT_EQ(saved["active_model"], "base");
  EXPECT_EQ(json::parse(curl_request(Protocol::Http1, port_, "GET", "/config").body), saved);
}

// A deletion of the model an activation waits to load is refused: the activation may
// still make it the active model, and config.json must not name a model whose file has
// gone. The next start loads it.
TEST_F(AbandonedRequests, ADeletionOfAModelWhoseActivationWaitsIsRefused) {
  install(word_model_b(), "ggml-base.bin");
  install(word_model_a(), "ggml-tiny.bin");
  start_with_random_model();
  hold_engine(activation("base"));
  ASSERT_TRUE(waiting_);
  const CurlAnswer refused = curl_request(Protocol::Http1, port_, "DELETE", "/models/base");
  EXPECT_EQ(refused.body, R"({"error":"활성 모델은 삭제할 수 없습니다."})");
  const CurlAnswer other = curl_request(Protocol::Http1, port_, "DELETE", "/models/tiny");
  EXPECT_EQ(other.body, R"({"model":"tiny","status":"deleted"})") << "another model goes as before";

  release_engine();
  EXPECT_THAT(waiting_->receive_until_closed(1min), HasSubstr(R"({"model":"base","status":"activated"})"));
  EXPECT_TRUE(std::filesystem::exists(models_folder() / "ggml-base.bin"));
  EXPECT_EQ(json::parse(read_file(config_file()))["active_model"], "base");
  EXPECT_EQ(program_.stop(), 0) << program_.output();

  ProgramUnderTest restarted;
  ASSERT_TRUE(restarted.start()) << restarted.output();
  EXPECT_TRUE(restarted.wait_for_output("Whisper model 'base' loaded successfully")) << restarted.output();
  EXPECT_EQ(restarted.stop(), 0) << restarted.output();
}

// Activations behind one whose load waits for the engine, each of another model: their
// clients leave one after the other, or their loads fail one after the other. Once the
// loads have ended, config.json and GET "/health" name the model the engine holds.
TEST_F(AbandonedRequests, OverlappingActivationsLeaveTheConfigurationNamingTheLoadedModel) {
  install(word_model_b(), "ggml-base.bin");
  // Files that are there but do not load.
  write_file(models_folder() / "ggml-tiny.bin", "not a model");
  write_file(models_folder() / "ggml-medium.bin", "not a model");
  start_with_random_model();
  const std::string refused = R"({"error":"Failed to load whisper model: InitError"})";
  for (const bool clients_leave : {true, false}) {
    SCOPED_TRACE(clients_leave ? "clients that leave" : "loads that fail");
    hold_engine(activation("base"));
    ASSERT_TRUE(waiting_);
    std::vector<std::unique_ptr<RawConnection>> behind;
    for (const std::string model : {"tiny", "medium"}) {
      behind.push_back(std::make_unique<RawConnection>(port_));
      ASSERT_TRUE(behind.back()->send(http1(activation(model))));
      std::this_thread::sleep_for(500ms);
    }
    if (clients_leave) {
      for (auto& client : behind) {
        std::this_thread::sleep_for(1500ms);
        client.reset();
      }
    }

    release_engine();
    EXPECT_THAT(waiting_->receive_until_closed(1min), HasSubstr(R"({"model":"base","status":"activated"})"));
    for (auto& client : behind) {
      if (client) {
        EXPECT_THAT(client->receive_until_closed(1min), HasSubstr(refused));
      }
    }
    EXPECT_EQ(last_loaded_model(program_.output()), "base") << program_.output();
    EXPECT_EQ(json::parse(read_file(config_file()))["active_model"], "base");
    const json health = json::parse(curl_request(Protocol::Http1, port_, "GET", "/health").body);
    EXPECT_EQ(health["stt"]["model"], "base");
    EXPECT_EQ(health["stt"]["ready"], true);
  }
  // The clients that left had nothing loaded.
  EXPECT_EQ(occurrences(program_.output(), "Loading whisper model: tiny"), 1u) << program_.output();
  EXPECT_EQ(occurrences(program_.output(), "Loading whisper model: medium"), 1u) << program_.output();
}

INSTANTIATE_TEST_SUITE_P(Clients, LeftRequests,
                         ::testing::Values(Leaving::ClosesItsConnection, Leaving::ResetsItsStream),
                         [](const auto& info) { return std::string(label(info.param)); });

// "Max open files" of /proc/PID/limits: the soft and the hard limit as written there.
std::pair<std::string, std::string> open_file_limits(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    return {soft, hard};
  }
  return {};
}

class OpenFileLimit : public ProgramFixture {};

TEST_F(OpenFileLimit, TheProgramRaisesItsSoftLimitToTheHardLimit) {
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  // The usual soft limit under a higher hard one; raising the hard limit needs root.
  const rlimit usual{1024, std::max<rlim_t>(own.rlim_max, 4096)};
  if (setrlimit(RLIMIT_NOFILE, &usual) != 0) GTEST_SKIP() << "the hard limit on open files is " << own.rlim_max;
  const bool started = program_.start();  // the program inherits the limits
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &own), 0);
  ASSERT_TRUE(started) << program_.output();
  const std::string hard = std::to_string(usual.rlim_max);
  EXPECT_EQ(open_file_limits(program_.pid()), std::make_pair(hard, hard));
}

}  // namespace
}  // namespace quellvox::testing
