// An activation whose model the program's memory cannot hold, as on a small machine or in
// a container: the kernel ends the program while it loads. config.json still names the
// model that was active before, so the next start, in the same memory, loads that one and
// serves, instead of being ended by the same load again.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "server/websocket/server_messages.h"
#include "support/control_group.h"
#include "support/curl_client.h"
#include "support/fixture_files.h"
#include "support/occurrences.h"
#include "support/process_state.h"
#include "support/program_fixture.h"
#include "support/run_command.h"
#include "support/stt_client.h"

namespace quellvox::testing {
namespace {

using nlohmann::json;

constexpr std::uint64_t kMiB = 1024 * 1024;
// The group's limit is what the program holds with "base" loaded and this much more. What
// it held before it joined stays charged where it was (a v1 group takes no charge along
// by default), so the room for what it allocates afterwards is its whole resident size
// plus kRoom: enough to serve, and less than the weights of the model below (about
// 340 MB), which its load reads into memory, while the program holds less than 240 MB.
constexpr std::uint64_t kRoom = 100 * kMiB;

class ActivationMemoryLimit : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    ASSERT_TRUE(group_.made().ok()) << group_.made().message();
    install(word_model_a(), "ggml-base.bin");
    json settings = json::parse(ProgramUnderTest::config_with_port(port_));
    settings["active_model"] = "base";
    write_file(config_file(), settings.dump());
    // Random weights of "small"'s width with 8 layers.
    const CommandResult made = run_command({QUELLVOX_MAKE_TEST_MODEL, "--output", (models_folder() / "ggml-small.bin").string(),
                                            "--seed", "3", "--width", "768", "--heads", "12", "--layers", "8",
                                            "--text-ctx", "448"});
    ASSERT_EQ(made.exit_code, 0);
  }

  // Moves `program` into the group, and the first time sets the group's limit: what the
  // program holds now and kRoom more, all of it room, since what it holds now is charged
  // elsewhere.
  void join_group(const ProgramUnderTest& program) {
    const Status added = group_.add(program.pid());
    ASSERT_TRUE(added.ok()) << added.message();
    if (limited_) return;
    const std::optional<std::uint64_t> resident = process_memory_bytes(program.pid(), "VmRSS");
    ASSERT_TRUE(resident.has_value());
    const Status limited =
        group_.write(group_.unified() ? "memory.max" : "memory.limit_in_bytes", std::to_string(*resident + kRoom));
    ASSERT_TRUE(limited.ok()) << limited.message();
    limited_ = true;
  }

  ControlGroup group_{"memory"};
  bool limited_ = false;
};

TEST_F(ActivationMemoryLimit, ALoadThatEndsTheProgramLeavesTheActiveModelForTheNextStart) {
  start_program();
  ASSERT_TRUE(program_.wait_for_output("Whisper model 'base' loaded successfully")) << program_.output();
  join_group(program_);

  (void)curl_request(Protocol::Http1, port_, "POST", "/models/small/activate");
  EXPECT_EQ(program_.wait_for_exit(), std::nullopt) << "ended by the kernel, not by itself\n" << program_.output();
  ASSERT_FALSE(program_.running());
  ASSERT_EQ(occurrences(program_.output(), "Loading whisper model: small"), 1u) << program_.output();
  EXPECT_EQ(occurrences(program_.output(), "Whisper model 'small' loaded successfully"), 0u) << program_.output();
  EXPECT_EQ(json::parse(read_file(config_file()))["active_model"], "base");

  ProgramUnderTest restarted;
  ASSERT_TRUE(restarted.start()) << restarted.output();
  // The preload starts its load half a second after the start line.
  join_group(restarted);
  ASSERT_TRUE(ProgramUnderTest::wait_until_listening(port_)) << restarted.output();
  ASSERT_TRUE(restarted.wait_for_output("Whisper model 'base' loaded successfully")) << restarted.output();
  SttClient client(port_);
  client.send_samples(read_samples("phrase-1s.f32"));
  client.send_text(R"({"type":"end"})");
  EXPECT_EQ(client.read(), test::kProcessing);
  EXPECT_EQ(client.read(), test::word_model_final(16000));
  EXPECT_EQ(occurrences(restarted.output(), "Loading whisper model: small"), 0u) << restarted.output();
  EXPECT_EQ(restarted.stop(), 0) << restarted.output();
}

}  // namespace
}  // namespace quellvox::testing
