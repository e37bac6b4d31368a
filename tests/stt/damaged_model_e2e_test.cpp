// The real program with a damaged model file: neither the start-up preload nor an
// activation may take it down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "support/curl_client.h"
#include "support/fixture_files.h"
#include "support/program_fixture.h"

namespace quellvox::testing {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using nlohmann::json;

// Offsets of header fields in a generated model.
constexpr std::size_t kAudioState = 12;
constexpr std::size_t kAudioHeads = 16;
constexpr std::size_t kTextCtx = 24;
constexpr std::size_t kTextState = 28;
constexpr std::size_t kTextHeads = 32;
constexpr std::size_t kTextLayers = 36;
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
  EXPECT_TRUE(program_.wait_for_output("WARN")) << program_.output();
  EXPECT_THAT(call("GET", "/models").body, HasSubstr("\"base\""));

  EXPECT_EQ(json::parse(call("POST", "/models/tiny/activate").body),
            json({{"model", "tiny"}, {"status", "activated"}}));
  EXPECT_EQ(json::parse(call("POST", "/models/small/activate").body),
            json({{"error", "Failed to load whisper model: InitError"}}));
  EXPECT_TRUE(program_.running()) << program_.output();
  EXPECT_THAT(call("GET", "/models").body, HasSubstr("\"small\""));
}

// Files whose decoding state is many times their size, as in every real model, load; a
// header that claims more memory than the machine has is refused, and the log says why.
TEST_F(DamagedModelEndToEnd, RealModelShapesLoadAndAMemoryBombIsRefusedWithAWarning) {
  json config = json::parse(read_file(config_file()));
  config["active_model"] = "small";
  write_file(config_file(), config.dump(2));
  install(small_shaped_model(), "ggml-small.bin");
  install(tiny_q5_1_model(), "ggml-tiny.bin");
  // Attention scores of 23168 heads and caches of 2^31 - 1 layers: no machine holds them.
  std::string bomb = fixture_model();
  for (const auto& [offset, value] : {std::pair{kAudioState, 23168u}, {kAudioHeads, 23168u}, {kTextCtx, 41405u},
                                      {kTextState, 23168u}, {kTextHeads, 23168u}, {kTextLayers, 0x7fffffffu}}) {
    std::memcpy(bomb.data() + offset, &value, sizeof value);
  }
  write_file(models_folder() / "ggml-base.bin", bomb);
  start_program();

  ASSERT_TRUE(program_.wait_for_output("Whisper model 'small' loaded successfully")) << program_.output();
  EXPECT_EQ(json::parse(call("POST", "/models/tiny/activate").body),
            json({{"model", "tiny"}, {"status", "activated"}}));
  EXPECT_EQ(json::parse(call("POST", "/models/base/activate").body),
            json({{"error", "Failed to load whisper model: InitError"}}));
  EXPECT_THAT(program_.output(),
              ContainsRegex("WARN quellvox_desktop::stt: Rejected model file [^\n]*/ggml-base.bin: the "
                            "hyper-parameters need [0-9]+ bytes of decoding state, more than the [0-9]+ bytes of "
                            "memory\n"));
  EXPECT_EQ(json::parse(call("GET", "/health").body)["stt"]["ready"], true);
}

}  // namespace
}  // namespace quellvox::testing
