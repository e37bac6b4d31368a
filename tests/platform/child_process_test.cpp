#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "support/eventually.h"
#include "support/process_state.h"
#include "support/temp_home.h"

namespace quellvox::platform {
namespace {

using ::testing::HasSubstr;

// Longer than any of these children takes: a guard against a hang only.
constexpr std::chrono::minutes kNoHang{1};

TEST(RunProcess, PassesEachArgumentAsItIsWithoutAShell) {
  const Result<ProcessOutput> run = run_process({"printf", "%s|", "a b", "$HOME", "*", "'\"", ""}, kNoHang);
  ASSERT_TRUE(run) << run.message();
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_EQ(run->standard_output, "a b|$HOME|*|'\"||");
  EXPECT_EQ(run->standard_error, "");
}

TEST(RunProcess, CapturesBothOutputsInFullWhicheverFillsFirst) {
  // Each output is larger than a pipe holds, and the child writes standard error first:
  // reading one pipe to its end before the other would stall both processes.
  const Result<ProcessOutput> run = run_process(
      {"sh", "-c", "head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 300000 /dev/zero | tr '\\0' o; exit 7"},
      kNoHang);
  ASSERT_TRUE(run) << run.message();
  EXPECT_EQ(run->exit_code, 7);
  EXPECT_EQ(run->standard_output, std::string(300000, 'o'));
  EXPECT_EQ(run->standard_error, std::string(300000, 'e'));
}

// 20 MB is more than any tool this program runs has been seen to write.
TEST(RunProcess, KeepsEachOutputInFullUpToTheBound) {
  for (const std::size_t size : {std::size_t{20'000'000}, kOutputBound}) {
    const std::string count = std::to_string(size);
    const Result<ProcessOutput> run = run_process(
        {"sh", "-c", "head -c " + count + " /dev/zero | tr '\\0' e >&2; head -c " + count + " /dev/zero | tr '\\0' o"},
        kNoHang);
    ASSERT_TRUE(run) << size << ": " << run.message();
    EXPECT_EQ(run->exit_code, 0) << size;
    EXPECT_EQ(run->standard_output.size(), size);
    EXPECT_EQ(run->standard_output.find_first_not_of('o'), std::string::npos) << size;
    EXPECT_EQ(run->standard_error.size(), size);
    EXPECT_EQ(run->standard_error.find_first_not_of('e'), std::string::npos) << size;
  }
}

TEST(RunProcess, GivesTheChildAnEmptyStandardInput) {
  const Result<ProcessOutput> run = run_process({"sh", "-c", "cat; echo end"}, kNoHang);
  ASSERT_TRUE(run) << run.message();
  EXPECT_EQ(run->standard_output, "end\n");
}

TEST(RunProcess, ReportsNoExitCodeForAChildEndedByASignal) {
  const Result<ProcessOutput> run = run_process({"sh", "-c", "echo partial; kill -9 $$"}, kNoHang);
  ASSERT_TRUE(run) << run.message();
  EXPECT_EQ(run->exit_code, std::nullopt);
  EXPECT_EQ(run->standard_output, "partial\n");
}

TEST(RunProcess, FailsForAProgramThatCannotBeStarted) {
  for (const char* program : {"quellvox-no-such-program", "/nonexistent/tool", "/etc/hostname"}) {
    const Result<ProcessOutput> run = run_process({program}, kNoHang);
    ASSERT_FALSE(run) << program;
    EXPECT_THAT(run.message(), HasSubstr(program));
  }
}

struct HangCase {
  const char* name;
  std::string script;  // a shell script that writes the pids of its processes to "$1", then "noted"
};

void PrintTo(const HangCase& c, std::ostream* out) { *out << c.name; }

class HangingChild : public testing::TempHome, public ::testing::WithParamInterface<HangCase> {
 protected:
  std::filesystem::path pids() const { return root() / "pids"; }

  std::vector<std::string> run_argv() const { return {"sh", "-c", GetParam().script, "sh", pids().string()}; }

  void expect_all_ended() const {
    const std::vector<pid_t> noted = testing::pids_in(pids());
    EXPECT_FALSE(noted.empty());
    for (pid_t pid : noted) {
      EXPECT_TRUE(testing::eventually([&] { return !testing::process_runs(pid); })) << "process " << pid << " runs on";
    }
  }
};

// The limit leaves the script ample time to start its processes and note them.
TEST_P(HangingChild, IsKilledWithWhatItStartedWhenTheLimitPasses) {
  const Result<ProcessOutput> run = run_process(run_argv(), std::chrono::seconds(5));
  ASSERT_FALSE(run);
  EXPECT_EQ(run.message(), "sh did not end within 5000 ms");
  expect_all_ended();
}

TEST_P(HangingChild, IsKilledWithWhatItStartedWhenTheProgramEnds) {
  std::future<Result<ProcessOutput>> run =
      std::async(std::launch::async, [&] { return run_process(run_argv(), kNoHang); });
  ASSERT_TRUE(testing::eventually([&] { return TempHome::read_file(pids()).find("noted") != std::string::npos; }));
  end_running_processes();
  const Result<ProcessOutput> ended = run.get();
  EXPECT_TRUE(ended) << ended.message();
  expect_all_ended();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HangingChild,
    ::testing::Values(
        HangCase{"NeverEndsNorDoesItsChild", "/bin/sleep 1000 & echo $! $$ noted > \"$1\"; wait"},
        HangCase{"EndsWhileItsChildHoldsTheOutputOpen", "/bin/sleep 1000 & echo $! $$ noted > \"$1\"; exec /bin/sleep 1"},
        HangCase{"ClosesItsOutputsAndRunsOn", "echo $$ noted > \"$1\"; exec /bin/sleep 1000 >&- 2>&-"}),
    [](const ::testing::TestParamInfo<HangCase>& info) { return info.param.name; });

// A tool that writes without end, like `yes`, or past the bound: the run ends as a
// failure once one output holds more than the bound, long before the time limit.
class FloodingChild : public HangingChild {};

TEST_P(FloodingChild, IsKilledWithWhatItStartedWhenAnOutputPassesTheBound) {
  const Result<ProcessOutput> run = run_process(run_argv(), kNoHang);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.message(), "sh wrote more than 67108864 bytes to one output");
  expect_all_ended();
}

const std::string kPastTheBound = "head -c " + std::to_string(kOutputBound + 1) + " /dev/zero";

INSTANTIATE_TEST_SUITE_P(
    Ways, FloodingChild,
    ::testing::Values(
        HangCase{"OneByteTooManyOnStandardOutput", "echo $$ noted > \"$1\"; " + kPastTheBound + "; /bin/sleep 1000"},
        HangCase{"OneByteTooManyOnStandardError", "echo $$ noted > \"$1\"; " + kPastTheBound + " >&2; exit 0"},
        HangCase{"WritesWithoutEnd", "echo $$ noted > \"$1\"; exec yes 'GPU A, 8192'"},
        HangCase{"ItsChildWritesWithoutEnd", "yes & echo $! $$ noted > \"$1\"; wait"}),
    [](const ::testing::TestParamInfo<HangCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quellvox::platform
