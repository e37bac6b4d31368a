// Concurrent configuration changes and activations against the real program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "config_fixture.h"
#include "support/curl_client.h"
#include "support/fixture_files.h"

namespace quellvox::testing {
namespace {

using nlohmann::json;

using ConfigRoutesConcurrency = ConfigFixture;

// Device changes, language changes and activations from several clients at once. The
// configuration settles on one whole record, in memory and in the file, and the last
// load the engine made is of the configuration's model on its device.
TEST_F(ConfigRoutesConcurrency, OverlappingChangesLeaveOneConsistentConfiguration) {
  install(model_a(), "ggml-base.bin");
  install(model_b(), "ggml-tiny.bin");
  config::AppConfig settings = initial_config();
  settings.active_model = "base";
  write_config(settings);
  start_program();
  ASSERT_TRUE(program_.wait_for_output("Whisper model 'base' loaded successfully")) << program_.output();

  constexpr int kClients = 4;
  constexpr int kRounds = 3;
  std::vector<std::thread> clients;
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([this, client] {
      for (int round = 0; round < kRounds; ++round) {
        const std::string model = (client + round) % 2 == 0 ? "tiny" : "base";
        curl_request(Protocol::Http1, port_, "POST", "/models/" + model + "/activate");
        post_config(json({{"gpu_device", client * 10 + round + 1}}).dump());
        post_config(json({{"language", "l" + std::to_string(client) + std::to_string(round)}}).dump());
      }
    });
  }
  for (std::thread& client : clients) client.join();

  const json served = get_config();
  ASSERT_TRUE(served.is_object());
  EXPECT_EQ(saved_config(), served);

  // The last load the engine made.
  const std::string output = program_.output();
  const std::regex loading(R"(Loading whisper model: (\S+) from .* \(gpu_device=(-?\d+)\))");
  std::string last_model;
  std::string last_device;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), loading); it != std::sregex_iterator(); ++it) {
    last_model = (*it)[1];
    last_device = (*it)[2];
  }
  EXPECT_EQ(last_model, served["active_model"]) << output;
  EXPECT_EQ(last_device, served["gpu_device"].dump()) << output;
  const std::string loaded = "Whisper model '" + last_model + "' loaded successfully";
  EXPECT_EQ(output.rfind("Whisper model '"), output.rfind(loaded)) << output;
}

}  // namespace
}  // namespace quellvox::testing
