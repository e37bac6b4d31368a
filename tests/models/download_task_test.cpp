/*
 * Drives start_download_task against a loopback server that serves planned replies. It checks the
 * log lines each outcome leaves and that the download runs off the caller's thread. It checks that
 * a repeat request for a model in flight is refused at once without a new thread, and that a
 * request meeting a held claim sees the file once it exists. It also checks that a process killed
 * midway leaves only the temporary file. Stalled replies hold a download at a known point until
 * release_stalls lets it finish, and eventually polls for results the background thread produces.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "log/log.h"
#include "models/download_task.h"
#include "models/running_downloads.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/loopback_file_server.h"
#include "support/process_state.h"
#include "support/temp_home.h"

// Declared for posix_spawn, which passes this environment on to the driver process.
extern char** environ;

namespace quellvox::models {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using quellvox::testing::eventually;
using quellvox::testing::LogCapture;
using quellvox::testing::LoopbackFileServer;
using quellvox::testing::LoggedLine;
using quellvox::testing::PlannedReply;

// The targets are held as std::string for building expected LoggedLine values.
const std::string kModels(log::target::kModels);
const std::string kServer(log::target::kServer);

class DownloadTask : public quellvox::testing::TempHome {
 protected:
  DownloadSource source() const { return DownloadSource{.base_url = server_.url("/repo")}; }
  std::filesystem::path model_file(const std::string& filename) const { return models_folder() / filename; }
  // Counts the captured lines equal to line, in one snapshot of the log.
  std::size_t times_logged(const LoggedLine& line) const {
    const std::vector<LoggedLine> lines = log_.lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }
  // Starts the task and waits for the line that tells how it ended.
  void start_and_await_outcome(const std::string& name) {
    // Every outcome, success or failure, logs exactly one line under the server target, so a count
    // one past the earlier total marks the end of this task.
    const std::size_t before = log_.messages(kServer).size();
    start_download_task(name, source());
    ASSERT_TRUE(eventually([&] { return log_.messages(kServer).size() == before + 1; })) << name;
  }
  // A body held back after its first kilobyte until the stalls are released.
  static PlannedReply stalling_reply() {
    // With stall_after at 1000, the server sends 1000 of the 4000 bytes and then waits.
    PlannedReply reply{.body = std::string(4000, 'm')};
    reply.stall_after = 1000;
    return reply;
  }

  LoopbackFileServer server_;
  LogCapture log_;
};

TEST_F(DownloadTask, LogsEachOutcomeWithTheNameAndTheErrorsText) {
  write_file(model_file("ggml-base.bin"), "present");
  server_.plan("/repo/ggml-small.bin", PlannedReply{.body = "model bytes"});

  // nope is no known model, base is already on disk, tiny has no planned reply and ends in HTTP
  // 404, and small downloads its 11 bytes.
  for (const std::string name : {"nope", "base", "tiny", "small"}) start_and_await_outcome(name);  // tiny: 404

  const std::string base = model_file("ggml-base.bin").string();
  const std::string small = model_file("ggml-small.bin").string();
  EXPECT_THAT(log_.lines(),
              ElementsAre(LoggedLine{"ERROR", kServer, "Failed to download model nope: Unknown model: nope"},
                          LoggedLine{"INFO", kModels, "Model 'base' already exists at " + base},
                          LoggedLine{"INFO", kServer, "Model base downloaded to " + base},
                          LoggedLine{"INFO", kModels, "Downloading model 'tiny' from " + server_.url("/repo/ggml-tiny.bin")},
                          LoggedLine{"ERROR", kServer,
                                     "Failed to download model tiny: Failed to download model: HTTP 404 Not Found"},
                          LoggedLine{"INFO", kModels, "Downloading model 'small' from " + server_.url("/repo/ggml-small.bin")},
                          LoggedLine{"INFO", kModels, "Download progress: 100% (11/11)"},
                          LoggedLine{"INFO", kModels, "Model 'small' downloaded to " + small},
                          LoggedLine{"INFO", kServer, "Model small downloaded to " + small}));
}

TEST_F(DownloadTask, AStartedTaskRunsOnItsOwnAndTheCallerReturnsFirst) {
  const PlannedReply reply = stalling_reply();
  server_.plan("/repo/ggml-base.bin", reply);
  std::atomic<bool> returned = false;
  std::thread caller([&] {
    start_download_task("base", source());
    returned = true;
  });
  // The body cannot end before the stall is released, so a download run by the caller
  // would keep it from returning.
  const bool returned_first = eventually([&] { return returned.load(); });
  // This is checked before release: one stalled reply shows the download is inside the body, yet
  // the final file must not exist yet.
  const bool download_runs = eventually([&] { return server_.stalled_replies() == 1; });
  EXPECT_FALSE(std::filesystem::exists(model_file("ggml-base.bin")));
  server_.release_stalls();
  caller.join();
  // The results are asserted only after the stall is released and the caller is joined, so a
  // failure never leaves the thread blocked.
  ASSERT_TRUE(returned_first) << "the caller waited for the download";
  ASSERT_TRUE(download_runs);

  const LoggedLine done{"INFO", kServer, "Model base downloaded to " + model_file("ggml-base.bin").string()};
  ASSERT_TRUE(eventually([&] { return times_logged(done) == 1; }));
  EXPECT_EQ(read_file(model_file("ggml-base.bin")), reply.body);
}

TEST_F(DownloadTask, RequestsForAModelInFlightAreTurnedAwayAtOnceWithoutAThread) {
  const PlannedReply reply = stalling_reply();
  server_.plan("/repo/ggml-base.bin", reply);
  start_download_task("base", source());
  ASSERT_TRUE(eventually([&] { return server_.stalled_replies() == 1; }));

  // Taken while the first download is stalled, so the count includes its thread; an equal count
  // after 200 refusals shows that none of them started a thread.
  const std::optional<std::size_t> threads = quellvox::testing::process_thread_count(getpid());
  constexpr std::size_t kRepeats = 200;
  for (std::size_t i = 0; i < kRepeats; ++i) start_download_task("base", source());
  // Each refusal is logged before the call returns; nothing is left waiting.
  const LoggedLine refused{"INFO", kServer, "Model base is already being downloaded"};
  // Compared right after the loop without waiting, because each refusal must be logged before
  // start_download_task returns.
  EXPECT_EQ(times_logged(refused), kRepeats);
  EXPECT_EQ(quellvox::testing::process_thread_count(getpid()), threads);

  server_.release_stalls();
  const LoggedLine done{"INFO", kServer, "Model base downloaded to " + model_file("ggml-base.bin").string()};
  ASSERT_TRUE(eventually([&] { return times_logged(done) == 1; }));
  EXPECT_EQ(read_file(model_file("ggml-base.bin")), reply.body);
  // One request in all: none of the refused calls reached the server.
  EXPECT_EQ(server_.requests().size(), 1u);
  const std::vector<LoggedLine> lines = log_.lines();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const LoggedLine& line) { return line.level == "ERROR"; }))
      << "a refusal is no failed download";
}

// A claim made elsewhere would erase the real one when it ends.
static_assert(!std::is_constructible_v<RunningDownloads::Claim, RunningDownloads&, std::string>,
              "only the record of running downloads makes claims");

// The moment between a download's rename and the end of its claim, held still: a request
// then meets a complete file, which it reports as any request for a present model does.
TEST_F(DownloadTask, ARequestWhileTheClaimIsHeldReportsTheFileOnceItHasItsName) {
  // Holding the claim here makes the task see base as in flight. The first call is therefore
  // refused, and after the file is written the second call finds it present and reports it without
  // any request.
  auto held = RUNNING_DOWNLOADS.claim("base");
  ASSERT_TRUE(held);
  start_download_task("base", source());
  write_file(model_file("ggml-base.bin"), "complete");
  start_download_task("base", source());

  const std::string base = model_file("ggml-base.bin").string();
  EXPECT_THAT(log_.lines(), ElementsAre(LoggedLine{"INFO", kServer, "Model base is already being downloaded"},
                                        LoggedLine{"INFO", kModels, "Model 'base' already exists at " + base},
                                        LoggedLine{"INFO", kServer, "Model base downloaded to " + base}));
  EXPECT_THAT(server_.requests(), IsEmpty());
}

TEST_F(DownloadTask, AProcessKilledMidDownloadLeavesNoFinalFile) {
  PlannedReply reply{.body = std::string(4000, 'm')};
  reply.stall_after = 1000;
  server_.plan("/repo/ggml-tiny.bin", reply);

  const std::string base_url = server_.url("/repo");
  std::vector<char*> arguments{const_cast<char*>(QUELLVOX_DOWNLOAD_DRIVER), const_cast<char*>(base_url.c_str()),
                               const_cast<char*>("tiny"), nullptr};
  pid_t child = -1;
  // The download runs in a child process so it can be killed. The wait below requires the
  // temporary file to hold exactly the 1000 bytes sent before the stall, so the kill lands
  // mid-body.
  ASSERT_EQ(posix_spawn(&child, QUELLVOX_DOWNLOAD_DRIVER, nullptr, nullptr, arguments.data(), environ), 0);
  const std::filesystem::path temp = model_file("ggml-tiny.bin.tmp");
  ASSERT_TRUE(eventually([&] {
    std::error_code ignored;
    return server_.stalled_replies() == 1 && std::filesystem::file_size(temp, ignored) == 1000;
  }));
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));

  EXPECT_FALSE(std::filesystem::exists(model_file("ggml-tiny.bin")));
  // The temporary file keeps what was written, and the model's final name never appears.
  EXPECT_EQ(read_file(temp), std::string(1000, 'm'));
}

}  // namespace
}  // namespace quellvox::models
