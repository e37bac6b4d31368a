// The real program with a damaged model file: neither the start-up preload nor an
// activation may take it down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/curl_client.h"
#include "support/fixture_files.h"
#include "support/program_fixture.h"

namespace quellvox::testing {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;

constexpr std::size_t kAudioState = 12;
constexpr std::size_t kFtype = 44;

class DamagedModelEndToEnd : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    json config = json::parse(ProgramUnderTest::config_with_port(port_));
    config["active_model"] = "base";
    write_file(config_file(), config.dump(2));
  }

  static std::string fixture_model() { return read_file(model_a()); }
  // The fixture model with one 32-bit header field overwritten.
  static std::string damaged(std::size_t offset, std::uint32_t value) {
    std::string model = fixture_model();
    std::memcpy(model.data() + offset, &value, sizeof value);
    return model;
  }

  CurlAnswer call(const std::string& method, const std::string& path) {
    CurlAnswer answer = curl_request(Protocol::Http1, port_, method, path);
    EXPECT_TRUE(answer.ok) << method << " " << path;
    EXPECT_EQ(answer.status, 200u) << method << " " << path;
    return answer;
  }
};

TEST_F(DamagedModelEndToEnd, PreloadAndActivationRefuseItAndTheProgramKeepsServing) {
  write_file(models_folder() / "ggml-base.bin", damaged(kFtype, 77));
  write_file(models_folder() / "ggml-small.bin", damaged(kAudioState, 1u << 30));
  write_file(models_folder() / "ggml-tiny.bin", fixture_model());
  start_program();

  ASSERT_TRUE(program_.wait_for_output("Failed to load whisper model: Failed to load whisper model: InitError"))
      << program_.output();
  EXPECT_THAT(program_.output(), HasSubstr("WARN"));
  EXPECT_THAT(call("GET", "/models").body, HasSubstr("\"base\""));

  EXPECT_EQ(json::parse(call("POST", "/models/tiny/activate").body),
            json({{"model", "tiny"}, {"status", "activated"}}));
  EXPECT_EQ(json::parse(call("POST", "/models/small/activate").body),
            json({{"error", "Failed to load whisper model: InitError"}}));
  EXPECT_TRUE(program_.running()) << program_.output();
  EXPECT_THAT(call("GET", "/models").body, HasSubstr("\"small\""));
}

}  // namespace
}  // namespace quellvox::testing
