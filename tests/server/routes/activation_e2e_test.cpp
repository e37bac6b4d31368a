// What an activation leaves for the next start of the real program: the configuration
// names a model only once it has loaded, so a failed activation, such as any web page can
// send, keeps the model that was active, and the next start loads that one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "server/websocket/server_messages.h"
#include "support/curl_client.h"
#include "support/fixture_files.h"
#include "support/program_fixture.h"
#include "support/stt_client.h"

namespace quellvox::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// "small" is the active model of the default configuration.
class ActivationEndToEnd : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    install(word_model_a(), "ggml-small.bin");
  }

  json post_activation(const std::string& model) {
    const CurlAnswer answer = curl_request(Protocol::Http1, port_, "POST", "/models/" + model + "/activate");
    EXPECT_EQ(answer.status, 200u) << model;
    return json::parse(answer.body, nullptr, false);
  }

  // The active model as config.json, GET "/health" and GET "/models" name it, each in
  // turn, and whether the engine holds a model.
  void expect_active(const std::string& model) {
    EXPECT_EQ(json::parse(read_file(config_file()))["active_model"], model);
    const json health = json::parse(curl_request(Protocol::Http1, port_, "GET", "/health").body, nullptr, false);
    EXPECT_EQ(health["stt"]["model"], model) << health;
    EXPECT_EQ(health["stt"]["ready"], true) << health;
    const json listing = json::parse(curl_request(Protocol::Http1, port_, "GET", "/models").body, nullptr, false);
    for (const json& entry : listing["models"]) EXPECT_EQ(entry["active"], entry["name"] == model) << entry;
  }

  // Stops the program and starts it again; it loads `model` at start and transcribes an
  // utterance with it, whose final is `final`.
  void expect_restart_with(const std::string& model, const std::string& final) {
    ASSERT_EQ(program_.stop(), 0) << program_.output();
    ProgramUnderTest restarted;
    ASSERT_TRUE(restarted.start()) << restarted.output();
    ASSERT_TRUE(ProgramUnderTest::wait_until_listening(port_)) << restarted.output();
    ASSERT_TRUE(restarted.wait_for_output("Whisper model '" + model + "' loaded successfully")) << restarted.output();
    SttClient client(port_);
    client.send_samples(read_samples("phrase-1s.f32"));
    client.send_text(R"({"type":"end"})");
    EXPECT_EQ(client.read(), test::kProcessing);
    EXPECT_EQ(client.read(), final);
    EXPECT_EQ(restarted.stop(), 0) << restarted.output();
  }
};

TEST_F(ActivationEndToEnd, AFailedActivationKeepsTheActiveModelForTheNextStart) {
  write_file(models_folder() / "ggml-tiny.bin", "not a model");
  start_program();
  ASSERT_TRUE(program_.wait_for_output("Whisper model 'small' loaded successfully")) << program_.output();

  struct Case {
    std::string model;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"nosuchmodel", "Unknown model: nosuchmodel"},
      {"base", "Model 'base' not found at " + (models_folder() / "ggml-base.bin").string() + ". Download it first."},
      {"tiny", "Failed to load whisper model: InitError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    EXPECT_EQ(post_activation(c.model), json({{"error", c.error}}));
    expect_active("small");
  }
  expect_restart_with("small", test::word_model_final(16000));
}

TEST_F(ActivationEndToEnd, ASuccessfulActivationIsStoredAndLoadsAtTheNextStart) {
  install(word_model_b(), "ggml-base.bin");
  start_program();
  ASSERT_TRUE(program_.wait_for_output("Whisper model 'small' loaded successfully")) << program_.output();

  EXPECT_EQ(post_activation("base"), json({{"model", "base"}, {"status", "activated"}}));
  expect_active("base");
  // The final of word_model_b(), which writes "misuka" where word_model_a() writes "miroka".
  const std::string final = std::regex_replace(test::word_model_final(16000), std::regex("miroka"), "misuka");
  expect_restart_with("base", final);
}

}  // namespace
}  // namespace quellvox::testing
