// GET "/health" and GET "/gpus" of the real program, with a fake nvidia-smi first in
// PATH that notes each of its runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "support/curl_client.h"
#include "support/eventually.h"
#include "support/process_state.h"
#include "support/program_fixture.h"
#include "support/raw_connection.h"
#include "support/stt_client.h"

namespace quellvox::testing {
namespace {

using nlohmann::json;
using ::testing::StartsWith;

constexpr const char* kQueryArguments = "--query-gpu=name,memory.total --format=csv,noheader,nounits\n";

class HealthRoutesEndToEnd : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    if (std::filesystem::exists("/usr/bin/nvidia-smi")) {
      GTEST_SKIP() << "/usr/bin/nvidia-smi is installed and is asked before anything in PATH";
    }
    std::filesystem::create_directories(tools());
    const char* path = getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
  }
  void TearDown() override {
    // A test that failed half-way leaves no tool waiting: the program can stop.
    if (std::filesystem::exists(tools())) open_gate();
    setenv("PATH", saved_path_.c_str(), 1);
    ProgramFixture::TearDown();
  }

  std::filesystem::path tools() const { return root() / "bin"; }
  std::filesystem::path runs() const { return root() / "nvidia-smi-runs"; }
  std::filesystem::path gate() const { return root() / "nvidia-smi-gate"; }

  // An nvidia-smi that appends its arguments to runs(), runs the shell line `wait`,
  // prints `output` and exits. It names its tools by path: the program runs it with only
  // tools() in PATH.
  void install_fake_nvidia_smi(const std::string& output, int exit_code, const std::string& wait = "") const {
    write_file(root() / "nvidia-smi-output", output);
    const std::filesystem::path tool = tools() / "nvidia-smi";
    write_file(tool, "#!/bin/sh\necho \"$*\" >> '" + runs().string() + "'\n" + wait + "\n/bin/cat '" +
                         (root() / "nvidia-smi-output").string() + "'\necho 'ignored' >&2\nexit " +
                         std::to_string(exit_code) + "\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  }

  // An nvidia-smi that never ends, like one whose driver is in a bad state, and starts a
  // child that never ends either; it notes its arguments in runs(), then both pids and
  // "noted" in pids().
  void install_hanging_nvidia_smi() const {
    const std::filesystem::path tool = tools() / "nvidia-smi";
    write_file(tool, "#!/bin/sh\necho \"$*\" >> '" + runs().string() + "'\n/bin/sleep 100000 &\necho $! $$ noted > '" +
                         pids().string() + "'\nwait\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  }
  // An nvidia-smi that notes its pid and "noted" in pids(), then writes its answer's line
  // again and again without end.
  void install_flooding_nvidia_smi() const {
    const std::filesystem::path tool = tools() / "nvidia-smi";
    write_file(tool, "#!/bin/sh\necho $$ noted > '" + pids().string() + "'\nexec /usr/bin/yes 'GPU A, 8192'\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  }
  std::filesystem::path pids() const { return root() / "nvidia-smi-pids"; }
  bool hanging_tool_started() const {
    std::error_code absent;
    return std::filesystem::exists(pids(), absent) && read_file(pids()).find("noted") != std::string::npos;
  }
  // Whether any process the hanging tool noted still runs.
  bool hanging_tool_runs() const {
    const std::vector<pid_t> noted = pids_in(pids());
    return std::any_of(noted.begin(), noted.end(), process_runs);
  }
  // An nvidia-smi that answers only once open_gate() was called: until then the first
  // GET "/health" holds the configuration lock, and every later one waits for it.
  void install_gated_nvidia_smi() const {
    install_fake_nvidia_smi("GPU A, 8192\n", 0,
                            "while [ ! -e '" + gate().string() + "' ]; do /bin/sleep 0.05; done");
  }
  void open_gate() const { write_file(gate(), ""); }

  // Starts the program with only the fake tools folder in PATH; the test itself goes on
  // with its own PATH, where it finds curl.
  void start_with_fake_tools() {
    setenv("PATH", tools().c_str(), 1);
    start_program();
    setenv("PATH", saved_path_.c_str(), 1);
  }

  json get(const std::string& path) {
    const CurlAnswer answer = curl_request(Protocol::Http1, port_, "GET", path);
    EXPECT_TRUE(answer.ok) << path;
    EXPECT_EQ(answer.status, 200u) << path;
    EXPECT_EQ(answer.header("content-type"), "application/json");
    return json::parse(answer.body, nullptr, false);
  }

 private:
  std::string saved_path_;
};

// What this build carries, as configured.
constexpr bool kCudaBuild = QUELLVOX_CUDA_BUILD;
constexpr bool kVulkanBuild = QUELLVOX_VULKAN_BUILD;

TEST_F(HealthRoutesEndToEnd, WithoutNvidiaToolReportsNoGpuAndTheConfiguredModel) {
  start_with_fake_tools();
  const CurlAnswer answer = curl_request(Protocol::Http1, port_, "GET", "/health");
  EXPECT_EQ(answer.status, 200u);
  if (!kCudaBuild && !kVulkanBuild) {
    EXPECT_EQ(answer.body,
              R"({"hardware":{"cuda_available":false,"cuda_build":false,"gpu":null,"vram_mb":null,)"
              R"("vulkan_available":false,"vulkan_build":false},"status":"ok",)"
              R"("stt":{"language":"ko","model":"small","ready":false},"version":"1.1.0"})");
  }
  const json health = json::parse(answer.body, nullptr, false);
  EXPECT_EQ(health["hardware"]["cuda_build"], kCudaBuild);
  EXPECT_EQ(health["hardware"]["vulkan_build"], kVulkanBuild);
  EXPECT_FALSE(std::filesystem::exists(runs()));
}

struct NvidiaCase {
  const char* label;
  std::string output;
  int exit_code;
  json gpu;
  json vram_mb;
  bool cuda_available;
};

void PrintTo(const NvidiaCase& c, std::ostream* out) { *out << c.label; }

class NvidiaToolEndToEnd : public HealthRoutesEndToEnd, public ::testing::WithParamInterface<NvidiaCase> {};

TEST_P(NvidiaToolEndToEnd, FirstHealthAsksTheToolOnceAndLaterOnesRepeatItsAnswer) {
  const NvidiaCase& c = GetParam();
  install_fake_nvidia_smi(c.output, c.exit_code);
  start_with_fake_tools();

  for (int request = 0; request < 2; ++request) {
    const json hardware = get("/health")["hardware"];
    EXPECT_EQ(hardware["gpu"], c.gpu) << "request " << request;
    EXPECT_EQ(hardware["vram_mb"], c.vram_mb) << "request " << request;
    EXPECT_EQ(hardware["cuda_available"], c.cuda_available) << "request " << request;
    EXPECT_EQ(read_file(runs()), kQueryArguments) << "request " << request;
  }
  // A tool that answers only now is not asked again.
  install_fake_nvidia_smi("GPU Z, 1024\n", 0);
  EXPECT_EQ(get("/health")["hardware"]["gpu"], c.gpu);
  EXPECT_EQ(read_file(runs()), kQueryArguments);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NvidiaToolEndToEnd,
    ::testing::Values(NvidiaCase{"one_gpu", "NVIDIA GeForce RTX 4090, 24564\n", 0, "NVIDIA GeForce RTX 4090", 24564, true},
                      NvidiaCase{"first_of_two", "GPU A, 8192\r\nGPU B, 4096\r\n", 0, "GPU A", 8192, true},
                      NvidiaCase{"memory_not_a_number", "GPU A, [N/A]\n", 0, "GPU A", 0, false},
                      NvidiaCase{"no_comma_space", "GPU A,8192\n", 0, nullptr, nullptr, false},
                      NvidiaCase{"empty_output", "", 0, nullptr, nullptr, false},
                      NvidiaCase{"non_zero_exit", "GPU A, 8192\n", 1, nullptr, nullptr, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(HealthRoutesEndToEnd, FirstRequestsArrivingTogetherStartTheToolOnce) {
  install_fake_nvidia_smi("GPU A, 8192\n", 0, "/bin/sleep 1");
  start_with_fake_tools();
  std::vector<std::future<json>> replies;
  for (int i = 0; i < 4; ++i) replies.push_back(std::async(std::launch::async, [this] { return get("/health"); }));
  for (auto& reply : replies) EXPECT_EQ(reply.get()["hardware"]["gpu"], "GPU A");
  EXPECT_EQ(read_file(runs()), kQueryArguments);
}

// The loopback TCP connections of this network namespace to or from one port, as the
// kernel shows them: what each side has queued.
struct PortConnections {
  int server_sides = 0;     // established, on the port's side
  bool all_read = true;     // no server side holds bytes its server has not read
  bool all_sent = true;     // no client side holds bytes not yet taken by the server's side
  bool none_answered = true;  // no client side holds bytes from the server
};

PortConnections port_connections(std::uint16_t port) {
  PortConnections seen;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const auto port_of = [](const std::string& address) { return std::stoul(address.substr(address.find(':') + 1), nullptr, 16); };
    const unsigned long sending = std::stoul(queues.substr(0, queues.find(':')), nullptr, 16);
    const unsigned long unread = std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
    if (state != "01") continue;  // established only
    if (port_of(local) == port) {
      ++seen.server_sides;
      seen.all_read = seen.all_read && unread == 0;
    } else if (port_of(remote) == port) {
      seen.all_sent = seen.all_sent && sending == 0;
      seen.none_answered = seen.none_answered && unread == 0;
    }
  }
  return seen;
}

// More GET "/health" than a fixed pool of handler threads would hold wait behind the
// first one, which holds the configuration lock while the tool runs. GET "/models" takes
// no lock: it answers while they all still wait, over either protocol.
class LockWaitersEndToEnd : public HealthRoutesEndToEnd, public ::testing::WithParamInterface<Protocol> {};

TEST_P(LockWaitersEndToEnd, ARouteWithoutALockAnswersWhileManyHealthRequestsWait) {
  constexpr int kWaiting = 24;
  install_gated_nvidia_smi();
  start_with_fake_tools();
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (int i = 0; i < kWaiting; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(waiting.back()->send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  }
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(runs()); }));
  // Every request has reached the server and been read: each is in a handler now.
  ASSERT_TRUE(eventually([&] {
    const PortConnections now = port_connections(port_);
    return now.server_sides >= kWaiting && now.all_read && now.all_sent;
  }));

  const CurlAnswer models = curl_request(GetParam(), port_, "GET", "/models");
  EXPECT_EQ(models.status, 200u);
  EXPECT_TRUE(port_connections(port_).none_answered);
  open_gate();
  for (auto& health : waiting) EXPECT_THAT(health->receive_until_closed(std::chrono::minutes(1)), StartsWith("HTTP/1.1 200"));
}

INSTANTIATE_TEST_SUITE_P(Protocols, LockWaitersEndToEnd,
                         ::testing::Values(Protocol::Http1, Protocol::Http2PriorKnowledge),
                         [](const auto& info) { return info.param == Protocol::Http1 ? "http1" : "http2"; });

// A new transcription session copies the configured language under the configuration
// lock, and waits for it while GET "/health" holds it. Its network thread goes on serving
// the connections it shares with the session meanwhile.
TEST_F(HealthRoutesEndToEnd, ASessionWaitingForTheLanguageHoldsUpNoOtherConnection) {
  // The server runs at most this many network threads and hands them connections in turn.
  constexpr int kMostNetworkThreads = 4;
  install_gated_nvidia_smi();
  start_with_fake_tools();
  auto health = std::async(std::launch::async, [this] { return curl_request(Protocol::Http1, port_, "GET", "/health"); });
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(runs()); }));
  SttClient session(port_);
  ASSERT_TRUE(program_.wait_for_output("STT WebSocket client connected"));
  session.send_text(R"({"type":"config"})");

  // One of as many connections as there are network threads shares the session's.
  for (int connection = 0; connection < kMostNetworkThreads; ++connection) {
    EXPECT_EQ(curl_request(Protocol::Http1, port_, "GET", "/models").status, 200u) << "connection " << connection;
  }
  EXPECT_EQ(health.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  open_gate();
  EXPECT_EQ(session.read(), R"({"message":"ready","type":"status"})");
  EXPECT_EQ(health.get().status, 200u);
}

// The PCI display controllers (class 0x03) that this machine's sysfs lists.
std::size_t display_controllers_here() {
  std::size_t count = 0;
  std::error_code error;
  for (const auto& device : std::filesystem::directory_iterator("/sys/bus/pci/devices", error)) {
    std::ifstream class_file(device.path() / "class");
    std::string device_class;
    class_file >> device_class;
    if (device_class.starts_with("0x03")) ++count;
  }
  return count;
}

TEST_F(HealthRoutesEndToEnd, GpusListsThisMachinesDisplayControllers) {
  start_program();
  const std::size_t controllers = display_controllers_here();
  for (int request = 0; request < 2; ++request) {
    const json gpus = get("/gpus");
    ASSERT_EQ(gpus.size(), 1u) << gpus;
    if (controllers == 0) {
      EXPECT_EQ(gpus.dump(), R"j({"gpus":[{"device_type":"cpu","index":0,"name":"CPU (no GPU detected)","vram_mb":0}]})j");
      continue;
    }
    ASSERT_EQ(gpus["gpus"].size(), controllers) << gpus;
    for (std::size_t i = 0; i < controllers; ++i) {
      const json& device = gpus["gpus"][i];
      EXPECT_EQ(device.size(), 4u) << device;
      EXPECT_EQ(device["index"], i) << device;
      EXPECT_TRUE(device["name"].is_string() && device["vram_mb"].is_number_unsigned()) << device;
      EXPECT_TRUE(device["device_type"] == "integrated" || device["device_type"] == "discrete") << device;
    }
  }
}

// The tool's time limit is 10 s; the test waits it out, as a user would.
TEST_F(HealthRoutesEndToEnd, HungToolCountsAsNoNvidiaGpuAfterItsLimitAndEndsWithItsChild) {
  install_hanging_nvidia_smi();
  start_with_fake_tools();
  std::future<json> health = std::async(std::launch::async, [this] { return get("/health"); });
  ASSERT_TRUE(eventually([this] { return hanging_tool_started(); }));
  // Waits behind the first GET "/health", which holds the configuration lock.
  std::future<json> config = std::async(std::launch::async, [this] { return get("/config"); });

  const json hardware = health.get()["hardware"];
  EXPECT_EQ(hardware["gpu"], nullptr);
  EXPECT_EQ(hardware["vram_mb"], nullptr);
  EXPECT_EQ(hardware["cuda_available"], false);
  EXPECT_EQ(config.get()["port"], port_);
  EXPECT_TRUE(eventually([this] { return !hanging_tool_runs(); })) << "the tool or its child runs on";

  // The failed query stands: the tool is not asked again.
  EXPECT_EQ(get("/health")["hardware"]["gpu"], nullptr);
  EXPECT_EQ(get("/config")["port"], port_);
  EXPECT_EQ(read_file(runs()), kQueryArguments);
}

// The run keeps at most kOutputBound bytes of the tool's output, then ends it as a
// failure. The program's memory stays within a few times that bound; without it the
// program grows by gigabytes before the time limit, and the test stops the tool once
// the growth passes the limit below.
TEST_F(HealthRoutesEndToEnd, ToolWritingWithoutEndCountsAsNoNvidiaGpuAndLeavesTheProgramSmall) {
  constexpr std::uint64_t kMostGrowth = 6 * platform::kOutputBound;
  install_flooding_nvidia_smi();
  start_with_fake_tools();
  const pid_t program = program_.pid();
  const std::optional<std::uint64_t> before = process_memory_bytes(program, "VmRSS");
  ASSERT_TRUE(before);

  std::future<json> health = std::async(std::launch::async, [this] { return get("/health"); });
  while (health.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    const std::uint64_t now = process_memory_bytes(program, "VmRSS").value_or(0);
    if (now > *before + kMostGrowth) {
      ADD_FAILURE() << "the program grew by " << (now - *before) << " bytes while the tool ran";
      for (pid_t pid : pids_in(pids())) ::kill(pid, SIGKILL);
      break;
    }
  }
  const json hardware = health.get()["hardware"];
  EXPECT_EQ(hardware["gpu"], nullptr);
  EXPECT_EQ(hardware["vram_mb"], nullptr);
  EXPECT_EQ(hardware["cuda_available"], false);
  const std::optional<std::uint64_t> peak = process_memory_bytes(program, "VmHWM");
  ASSERT_TRUE(peak);
  EXPECT_LT(*peak, *before + kMostGrowth) << "from " << *before << " bytes";
  EXPECT_TRUE(eventually([this] { return !hanging_tool_runs(); })) << "the tool runs on";
  EXPECT_EQ(get("/config")["port"], port_);
}

TEST_F(HealthRoutesEndToEnd, HungToolEndsWithTheProgram) {
  install_hanging_nvidia_smi();
  start_with_fake_tools();
  // Cut off by the program's exit, with no answer.
  std::future<CurlAnswer> health =
      std::async(std::launch::async, [this] { return curl_request(Protocol::Http1, port_, "GET", "/health"); });
  ASSERT_TRUE(eventually([this] { return hanging_tool_started(); }));
  EXPECT_EQ(program_.stop(), 0) << program_.output();
  EXPECT_FALSE(health.get().ok);
  EXPECT_TRUE(eventually([this] { return !hanging_tool_runs(); })) << "the tool or its child outlives the program";
}

}  // namespace
}  // namespace quellvox::testing
