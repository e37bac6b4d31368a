// The real program with a FIFO where it reads config.json or a model file: nothing
// waits for a writer that never comes. The FIFO is refused as a folder would be, and
// every route goes on answering.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/app_config_json.h"
#include "support/curl_client.h"
#include "support/fixture_files.h"
#include "support/program_fixture.h"
#include "support/raw_connection.h"

namespace quellvox::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using nlohmann::json;

// The port the program falls back to with the default settings.
constexpr std::uint16_t kDefaultPort = 19800;
// More than the server's 512 handler threads: were each request to wait on the FIFO,
// the last ones would find no thread.
constexpr int kManyRequests = 520;

class SpecialFilesEndToEnd : public ProgramFixture {
 protected:
  // Puts a FIFO in the place of `path`, as one step: a reader never sees the path empty.
  void place_fifo(const std::filesystem::path& path) const {
    const std::filesystem::path fifo = root() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::rename(fifo, path);
  }
  static bool is_fifo(const std::filesystem::path& path) {
    return std::filesystem::status(path).type() == std::filesystem::file_type::fifo;
  }
  // Replaces whatever stands at `path` by a regular file, as one step.
  void place_file(const std::filesystem::path& path, const std::string& content) const {
    write_file(root() / "file", content);
    std::filesystem::rename(root() / "file", path);
  }

  CurlAnswer call(std::uint16_t port, const std::string& method, const std::string& path,
                  const std::string& body = "") const {
    std::vector<std::string> data;
    if (!body.empty()) data = {"-H", "Content-Type: application/json", "--data-binary", body};
    CurlAnswer answer = curl_request(Protocol::Http1, port, method, path, data);
    EXPECT_TRUE(answer.ok) << method << " " << path;
    EXPECT_EQ(answer.status, 200u) << method << " " << path << ": " << answer.body;
    return answer;
  }
  json call_json(const std::string& method, const std::string& path, const std::string& body = "") const {
    return json::parse(call(port_, method, path, body).body, nullptr, false);
  }
  static std::string active_model(const json& listing) {
    for (const json& model : listing["models"]) {
      if (model["active"] == true) return model["name"];
    }
    return "";
  }
  void expect_every_route_answers() const {
    for (const char* path : {"/models", "/gpus", "/config", "/health"}) call(port_, "GET", path);
    EXPECT_EQ(call_json("POST", "/config", R"({"language":"en"})"), json({{"status", "updated"}}));
  }
};

// The start-up runs on the defaults, as for any config.json that does not load, and
// leaves the FIFO in place.
TEST_F(SpecialFilesEndToEnd, ConfigFifoAtStartUpGivesTheDefaults) {
  std::filesystem::remove(config_file());
  place_fifo(config_file());
  ASSERT_TRUE(program_.start()) << program_.output();
  ASSERT_TRUE(ProgramUnderTest::wait_until_listening(kDefaultPort)) << program_.output();
  EXPECT_TRUE(program_.wait_for_output("Quellvox Desktop started on port 19800")) << program_.output();

  EXPECT_EQ(json::parse(call(kDefaultPort, "GET", "/config").body),
            config::serialize_app_config(config::default_app_config()));
  // The listing's own fallback when config.json does not load.
  EXPECT_EQ(active_model(json::parse(call(kDefaultPort, "GET", "/models").body)), "base");
  EXPECT_TRUE(is_fifo(config_file()));
}

TEST_F(SpecialFilesEndToEnd, ConfigFifoWhileRunningHoldsUpNoRequestAndNothingAfterIt) {
  start_program();
  place_fifo(config_file());

  std::vector<std::unique_ptr<RawConnection>> requests;
  for (int i = 0; i < kManyRequests; ++i) {
    requests.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(requests.back()->send("GET /models HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")) << i;
  }
  // One deadline for them all, as a guard against a hang only.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (int i = 0; i < kManyRequests; ++i) {
    const auto left = std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(
                                                                  give_up - std::chrono::steady_clock::now()));
    ASSERT_THAT(requests[i]->receive_until_closed(left), StartsWith("HTTP/1.1 200")) << "request " << i;
  }
  EXPECT_EQ(active_model(call_json("GET", "/models")), "base");
  EXPECT_TRUE(is_fifo(config_file()));

  place_file(config_file(), ProgramUnderTest::config_with_port(port_));
  EXPECT_EQ(active_model(call_json("GET", "/models")), "small");
  expect_every_route_answers();
}

TEST_F(SpecialFilesEndToEnd, ModelFifoAtThePreloadIsRefusedAndTheProgramServes) {
  place_fifo(models_folder() / "ggml-small.bin");
  start_program();

  ASSERT_TRUE(program_.wait_for_output("Failed to load whisper model: Failed to load whisper model: InitError"))
      << program_.output();
  EXPECT_TRUE(program_.wait_for_output("WARN quellvox_desktop::stt: Rejected model file " +
                                       (models_folder() / "ggml-small.bin").string() + ": Not a regular file\n"))
      << program_.output();
  EXPECT_EQ(call_json("GET", "/health")["stt"], json({{"language", "ko"}, {"model", "small"}, {"ready", false}}));
  EXPECT_EQ(call_json("GET", "/config")["active_model"], "small");
  expect_every_route_answers();
}

TEST_F(SpecialFilesEndToEnd, ActivatingAModelWhoseFileIsAFifoFailsAndLeavesTheEngineFree) {
  start_program();
  ASSERT_TRUE(program_.wait_for_output("No whisper model found.")) << program_.output();
  place_fifo(models_folder() / "ggml-base.bin");

  EXPECT_EQ(call_json("POST", "/models/base/activate"), json({{"error", "Failed to load whisper model: InitError"}}));
  EXPECT_EQ(call_json("GET", "/health")["stt"]["ready"], false);
  expect_every_route_answers();

  std::filesystem::remove(models_folder() / "ggml-base.bin");
  install(model_a(), "ggml-base.bin");
  EXPECT_EQ(call_json("POST", "/models/base/activate"), json({{"model", "base"}, {"status", "activated"}}));
  EXPECT_EQ(call_json("GET", "/health")["stt"]["ready"], true);
}

}  // namespace
}  // namespace quellvox::testing
