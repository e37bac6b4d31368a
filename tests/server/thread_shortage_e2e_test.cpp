// The real program in a task-limit group of its own whose limit is reached for a while
// and then lifted, as another program of the user, a container's limit or a leak can
// make it: what the shortage leaves behind once it is over.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "server/websocket/server_messages.h"
#include "support/curl_client.h"
#include "support/eventually.h"
#include "support/fixture_files.h"
#include "support/pids_group.h"
#include "support/process_state.h"
#include "support/program_fixture.h"
#include "support/raw_connection.h"
#include "support/stt_client.h"

namespace quellvox::testing {
namespace {

using json = nlohmann::json;
using test::kProcessing;
using test::kReady;
using test::word_model_final;

// The workers whisper.cpp starts beside the calling thread for each step: n_threads,
// min(4, the hardware threads), less one.
std::size_t whisper_workers() { return std::min(4u, std::thread::hardware_concurrency()) - 1; }

class ThreadShortage : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    ASSERT_TRUE(group_.made().ok()) << group_.made().message();
  }
  // The program stops with threads to spare, whatever the test left.
  void TearDown() override {
    (void)group_.lift();
    ProgramFixture::TearDown();
  }

  // Starts the program in the group with the word model loaded as "small".
  void start_in_group() {
    install(word_model_a(), "ggml-small.bin");
    start_program();
    ASSERT_TRUE(program_.wait_for_output("Whisper model 'small' loaded successfully")) << program_.output();
    const Status added = group_.add(program_.pid());
    ASSERT_TRUE(added.ok()) << added.message();
  }

  void leave_spare(std::size_t spare) {
    const Status limited = group_.leave_spare(spare);
    ASSERT_TRUE(limited.ok()) << limited.message();
  }
  // A limit below what the program holds: no thread can start, also when threads that
  // are on their way out meanwhile end (the start-up preload's, GTK's font set-up).
  void refuse_every_start() {
    const Status limited = group_.limit(1);
    ASSERT_TRUE(limited.ok()) << limited.message();
  }

  void lift() {
    const Status lifted = group_.lift();
    ASSERT_TRUE(lifted.ok()) << lifted.message();
  }

  // Sends one utterance and returns the reply after "processing".
  std::optional<std::string> utterance(SttClient& client) {
    client.send_samples(phrase_);
    client.send_text(R"({"type":"end"})");
    EXPECT_EQ(client.read(), kProcessing);
    return client.read();
  }

  json get(const std::string& path) {
    const CurlAnswer answer = curl_request(Protocol::Http1, port_, "GET", path);
    EXPECT_EQ(answer.status, 200u) << answer.body;
    return json::parse(answer.body, nullptr, false);
  }

  PidsGroup group_;
  const std::vector<float> phrase_ = read_samples("phrase-1s.f32");
};

// With no task to spare no worker starts; with one or two, some start before one fails,
// and the started ones must be joined before the failure goes on.
class ATranscriptionThatCannotStartItsWorkers : public ThreadShortage,
                                                 public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ATranscriptionThatCannotStartItsWorkers, FailsAloneWithTheSystemsTextAndTheEngineServesOn) {
  const std::size_t spare = GetParam();
  if (spare >= whisper_workers()) GTEST_SKIP() << "whisper.cpp starts only " << whisper_workers() << " workers here";
  start_in_group();
  SttClient client(port_);
  client.send_text(R"({"type":"config","language":"en"})");
  ASSERT_EQ(client.read(), kReady);
  // What stays from one transcription to the next (ggml's OpenMP team on the
  // transcription lane's thread) is there before the shortage; then only whisper.cpp's
  // own workers need new tasks.
  ASSERT_EQ(utterance(client), word_model_final(phrase_.size())) << program_.output();
  EXPECT_EQ(get("/health")["stt"]["ready"], true);

  leave_spare(spare);
  const std::optional<std::string> failed = utterance(client);
  ASSERT_TRUE(failed) << "the program is gone: " << program_.output();
  const json reply = json::parse(*failed, nullptr, false);
  EXPECT_EQ(reply["type"], "error") << *failed;
  EXPECT_EQ(reply["message"], "Whisper inference failed: Resource temporarily unavailable (os error 11)") << *failed;

  lift();
  EXPECT_EQ(utterance(client), word_model_final(phrase_.size()));
  EXPECT_EQ(get("/health")["stt"]["ready"], true);
  const CurlAnswer activated = curl_request(Protocol::Http1, port_, "POST", "/models/small/activate");
  EXPECT_EQ(json::parse(activated.body, nullptr, false), json({{"model", "small"}, {"status", "activated"}}))
      << activated.body;
  EXPECT_TRUE(program_.running()) << program_.output();
}

const char* const kSpareNames[] = {"NoTaskToSpare", "OneToSpare", "TwoToSpare"};

INSTANTIATE_TEST_SUITE_P(SpareTasks, ATranscriptionThatCannotStartItsWorkers, ::testing::Values(0u, 1u, 2u),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(kSpareNames[info.param]);
                         });

// The refusal the blocking pool gives a job when no thread of its own runs and the system
// starts none.
const std::string kNoWorker = "OS can't spawn worker thread: Resource temporarily unavailable (os error 11)";

TEST_F(ThreadShortage, GetHealthFindingNoHandlerThreadIsAnsweredWith500AndAfterTheLiftWith200) {
  start_in_group();
  EXPECT_EQ(get("/health")["stt"]["ready"], true);
  EXPECT_EQ(process_thread_count(program_.pid(), "route-handler"), 1u);  // by the name its pool gives it
  // The handler thread that served it ends once it has been idle for 10 s: then the pool
  // runs no thread that could take the next request.
  ASSERT_TRUE(eventually([&] { return process_thread_count(program_.pid(), "route-handler") == 0u; }))
      << program_.output();

  refuse_every_start();
  const CurlAnswer starved = curl_request(Protocol::Http1, port_, "GET", "/health");
  EXPECT_TRUE(starved.ok);
  EXPECT_EQ(starved.status, 500u) << starved.body;
  EXPECT_TRUE(program_.wait_for_output("Route handler failed: " + kNoWorker)) << program_.output();

  lift();
  EXPECT_EQ(get("/health")["stt"]["ready"], true);
}

TEST_F(ThreadShortage, AFreshProgramsFirstSessionAtTheLimitIsClosedAndOneAfterTheLiftTranscribes) {
  start_in_group();  // no request yet: the handler pool runs no thread
  refuse_every_start();
  {
    SttClient refused(port_);
    // Its language look-up finds no thread: the session ends at once.
    EXPECT_TRUE(program_.wait_for_output("STT session not started: " + kNoWorker)) << program_.output();
    EXPECT_EQ(refused.read(), std::nullopt);
  }

  lift();
  SttClient client(port_);
  client.send_text(R"({"type":"config","language":"en"})");
  EXPECT_EQ(client.read(), kReady);
  EXPECT_EQ(utterance(client), word_model_final(phrase_.size()));
}

TEST_F(ThreadShortage, AnUtteranceWhoseTranscriptionThreadCannotStartGetsAnErrorAndTheNextIsTranscribed) {
  start_in_group();
  SttClient client(port_);
  client.send_text(R"({"type":"config","language":"en"})");
  ASSERT_EQ(client.read(), kReady);
  // No utterance has been transcribed yet, so the transcription lane has no thread.
  refuse_every_start();
  EXPECT_EQ(utterance(client), json({{"type", "error"}, {"message", kNoWorker}}).dump());

  lift();
  EXPECT_EQ(utterance(client), word_model_final(phrase_.size()));
}

// The program started in the group with a limit from the start, each limit in turn from
// one task up to one it can serve with: whichever of its starts is refused, it ends with
// exit code 101 and a fatal error's report, or a library's own thread fails (GLib's, or
// one WebKit starts while it loads: left to them), or it serves; it never aborts.
TEST_F(ThreadShortage, AProgramStartedAtALimitEndsWithAReportOrServes) {
  const std::filesystem::path launcher = root() / "launch-in-group";
  write_file(launcher, "#!/bin/sh\necho $$ > '" + group_.procs_file().string() + "' && exec '" +
                           ProgramUnderTest::built_program().string() + "'\n");
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  const std::regex report(
      "thread '[^']+' panicked at [^\n]+:[0-9]+:[0-9]+:\n"
      "(failed to spawn thread|unable to create thread with 8MiB stack): "
      "Resource temporarily unavailable \\(os error 11, EAGAIN\\)\n");
  std::size_t spawn_reports = 0;
  for (std::size_t tasks = 1;; ++tasks) {
    ASSERT_LT(tasks, 64u) << "the program never served";
    SCOPED_TRACE(std::to_string(tasks) + " tasks");
    ASSERT_TRUE(group_.limit(tasks).ok());
    ProgramUnderTest program;
    program.run_instead(launcher);
    ASSERT_TRUE(program.launch());
    ASSERT_TRUE(eventually([&] { return !program.running() || RawConnection(port_).connected(); }));
    // Any answer will do: with no handler thread to be had, GET "/health" gets a 500.
    if (program.running() && curl_request(Protocol::Http1, port_, "GET", "/health").ok) {
      ASSERT_TRUE(group_.lift().ok());
      EXPECT_EQ(program.stop(), 0) << program.output();
      break;
    }
    const std::optional<int> code = program.wait_for_exit();
    const std::string output = program.output();
    EXPECT_EQ(output.find("terminate called"), std::string::npos) << output;
    if (code == 101) {
      EXPECT_TRUE(std::regex_search(output, report)) << output;
      if (output.find("failed to spawn thread") != std::string::npos) ++spawn_reports;
    } else if (output.empty()) {
      // Ended by a signal before a word: a library's own thread, started before main
      // (JavaScriptCore's allocator starts one when WebKit loads), was refused.
      EXPECT_FALSE(code) << "exit " << *code;
    } else {
      EXPECT_NE(output.find("GLib: creating thread '"), std::string::npos) << "exit " << code.value_or(-1) << output;
    }
  }
  // Somewhere between the limit GLib's threads need and the one the program serves at,
  // the start of one of the program's own threads was refused.
  EXPECT_GT(spawn_reports, 0u);
}

}  // namespace
}  // namespace quellvox::testing
