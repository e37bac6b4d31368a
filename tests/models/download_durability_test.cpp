// A downloaded model's bytes reach the disk before its name does, watched in the system
// calls of a process that downloads one model.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/loopback_file_server.h"
#include "support/run_command.h"
#include "support/temp_home.h"

namespace quellvox::models {
namespace {

using ::testing::ElementsAre;
using quellvox::testing::CommandResult;
using quellvox::testing::LoopbackFileServer;
using quellvox::testing::PlannedReply;

// What the downloading process did to its temporary file, in order, and how it ended.
struct TracedDownload {
  CommandResult run;
  std::vector<std::string> steps;  // "open", "flush", "check", "close", "rename"
};

// The step a traced system call takes on the temporary file, or "" for one that does not
// touch it. strace shows a descriptor with its file as 5</path> and a path as "/path".
std::string step_on(const std::string& call, const std::string& temp) {
  const std::string by_path = '"' + temp + '"';
  const std::string by_descriptor = '<' + temp + '>';
  const std::string name = call.substr(0, call.find('('));
  if (name == "openat" && call.find(by_path) != std::string::npos) return "open";
  if ((name == "fsync" || name == "fdatasync") && call.find(by_descriptor) != std::string::npos) {
    return call.ends_with("= 0") ? "flush" : "failed flush";
  }
  if ((name == "lstat" || name == "newfstatat" || name == "statx") && call.find(by_path) != std::string::npos) {
    return "check";
  }
  if (name == "close" && call.find(by_descriptor) != std::string::npos) return "close";
  if (name.starts_with("rename") && call.find(by_path) != std::string::npos) return "rename";
  return "";
}

class DownloadedModel : public quellvox::testing::TempHome {
 protected:
  std::filesystem::path model_file(const std::string& filename) const { return models_folder() / filename; }

  // Downloads "tiny" in the download driver under strace, with `more` added to its options.
  TracedDownload download_traced(const std::vector<std::string>& more = {}) {
    server_.plan("/repo/ggml-tiny.bin", PlannedReply{.body = body_});
    const std::filesystem::path trace = root() / "trace";
    // The download runs on the driver's main thread, the one strace follows without -f.
    // LeakSanitizer stops the process through ptrace at its exit, which a traced process
    // cannot allow; the other sanitizer options stay.
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> command{
        QUELLVOX_STRACE, "-qq", "-y", "-o", trace.string(), "-E",
        std::string("ASAN_OPTIONS=") + (sanitizer_options != nullptr ? sanitizer_options : "") + ":detect_leaks=0",
        "-e", "trace=openat,fsync,fdatasync,close,?rename,renameat,renameat2,?lstat,newfstatat,statx"};
    command.insert(command.end(), more.begin(), more.end());
    command.insert(command.end(), {QUELLVOX_DOWNLOAD_DRIVER, server_.url("/repo"), "tiny"});

    TracedDownload traced{.run = quellvox::testing::run_command(command), .steps = {}};
    std::ifstream lines(trace);
    const std::string temp = model_file("ggml-tiny.bin.tmp").string();
    for (std::string line; std::getline(lines, line);) {
      if (const std::string step = step_on(line, temp); !step.empty()) traced.steps.push_back(step);
    }
    return traced;
  }

  const std::string body_ = std::string(100000, 'm');
  LoopbackFileServer server_;
};

TEST_F(DownloadedModel, ReachesTheDiskBeforeItsNameAndIsCheckedWhileStillOpen) {
  const TracedDownload traced = download_traced();
  ASSERT_EQ(traced.run.exit_code, 0) << traced.run.output;
  EXPECT_THAT(traced.steps, ElementsAre("open", "flush", "check", "close", "rename"));
  EXPECT_TRUE(read_file(model_file("ggml-tiny.bin")) == body_);
}

TEST_F(DownloadedModel, AFailedFlushIsTheSystemsErrorAndTheModelIsNotCreated) {
  const TracedDownload traced = download_traced({"-e", "inject=fsync,fdatasync:error=EIO"});
  EXPECT_EQ(traced.run.exit_code, 1);
  EXPECT_EQ(traced.run.output, "Input/output error (os error 5)\n");
  EXPECT_THAT(traced.steps, ElementsAre("open", "failed flush", "close"));
  EXPECT_FALSE(std::filesystem::exists(model_file("ggml-tiny.bin")));
  EXPECT_TRUE(read_file(model_file("ggml-tiny.bin.tmp")) == body_) << "what was written stays under the temporary name";
}

}  // namespace
}  // namespace quellvox::models
