// The Vulkan build of the real program, on whatever Vulkan device the loader offers
// (scripts/test points it at Mesa's software device, which ggml skips unless it is
// named in GGML_VK_VISIBLE_DEVICES): the configured gpu_device reaches
// whisper.cpp, and a transcription decodes on the device it picks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "support/curl_client.h"
#include "support/fixture_files.h"
#include "support/program_fixture.h"
#include "support/stt_client.h"

namespace quellvox::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct DeviceCase {
  const char* label;
  int gpu_device;
  std::string whisper_line;  // where whisper.cpp says it put the model
};

void PrintTo(const DeviceCase& c, std::ostream* out) { *out << c.label; }

class VulkanEndToEnd : public ProgramFixture, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(VulkanEndToEnd, TranscribesOnTheConfiguredDevice) {
  std::string config = ProgramUnderTest::config_with_port(port_);
  const std::string device_key = "\"gpu_device\": 0";
  config.replace(config.find(device_key), device_key.size(), "\"gpu_device\": " + std::to_string(GetParam().gpu_device));
  write_file(config_file(), config);
  install(model_a(), "ggml-small.bin");
  start_program();
  ASSERT_TRUE(program_.wait_for_output("Whisper model 'small' loaded successfully")) << program_.output();
  EXPECT_TRUE(program_.wait_for_output("gpu_device = " + std::to_string(GetParam().gpu_device))) << program_.output();
  EXPECT_TRUE(program_.wait_for_output(GetParam().whisper_line)) << program_.output();

  const nlohmann::json hardware =
      nlohmann::json::parse(curl_request(Protocol::Http1, port_, "GET", "/health").body)["hardware"];
  EXPECT_EQ(hardware["vulkan_build"], true);
  EXPECT_EQ(hardware["vulkan_available"], true);

  SttClient client(port_);
  client.send_samples(read_samples("phrase-1s.f32"));
  client.send_text(R"({"type":"end","language":"en"})");
  EXPECT_EQ(client.read(), R"({"message":"processing","type":"status"})");
  const std::optional<std::string> answer = client.read();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(nlohmann::json::parse(*answer)["type"], "final") << *answer;
  EXPECT_THAT(program_.output(), Not(HasSubstr("ggml_vulkan: Error")));
}

INSTANTIATE_TEST_SUITE_P(Devices, VulkanEndToEnd,
                         ::testing::Values(DeviceCase{"first_device", 0, "Vulkan0 total size"},
                                           DeviceCase{"device_not_there", 7, "CPU total size"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quellvox::testing
