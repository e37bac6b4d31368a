#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/child_process.h"

namespace quellvox::platform {
namespace {

using ::testing::HasSubstr;

TEST(RunProcess, PassesEachArgumentAsItIsWithoutAShell) {
  const Result<ProcessOutput> run = run_process({"printf", "%s|", "a b", "$HOME", "*", "'\"", ""});
  ASSERT_TRUE(run) << run.message();
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_EQ(run->standard_output, "a b|$HOME|*|'\"||");
  EXPECT_EQ(run->standard_error, "");
}

TEST(RunProcess, CapturesBothOutputsInFullWhicheverFillsFirst) {
  // Each output is larger than a pipe holds, and the child writes standard error first:
  // reading one pipe to its end before the other would stall both processes.
  const Result<ProcessOutput> run = run_process(
      {"sh", "-c", "head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 300000 /dev/zero | tr '\\0' o; exit 7"});
  ASSERT_TRUE(run) << run.message();
  EXPECT_EQ(run->exit_code, 7);
  EXPECT_EQ(run->standard_output, std::string(300000, 'o'));
  EXPECT_EQ(run->standard_error, std::string(300000, 'e'));
}

TEST(RunProcess, GivesTheChildAnEmptyStandardInput) {
  const Result<ProcessOutput> run = run_process({"sh", "-c", "cat; echo end"});
  ASSERT_TRUE(run) << run.message();
  EXPECT_EQ(run->standard_output, "end\n");
}

TEST(RunProcess, ReportsNoExitCodeForAChildEndedByASignal) {
  const Result<ProcessOutput> run = run_process({"sh", "-c", "echo partial; kill -9 $$"});
  ASSERT_TRUE(run) << run.message();
  EXPECT_EQ(run->exit_code, std::nullopt);
  EXPECT_EQ(run->standard_output, "partial\n");
}

TEST(RunProcess, FailsForAProgramThatCannotBeStarted) {
  for (const char* program : {"quellvox-no-such-program", "/nonexistent/tool", "/etc/hostname"}) {
    const Result<ProcessOutput> run = run_process({program});
    ASSERT_FALSE(run) << program;
    EXPECT_THAT(run.message(), HasSubstr(program));
  }
}

}  // namespace
}  // namespace quellvox::platform
