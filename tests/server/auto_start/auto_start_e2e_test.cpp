// Auto-start of the real program: the XDG autostart entry that POST "/config" and the
// start-up write and remove.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "server/routes/config_fixture.h"
#include "support/occurrences.h"

namespace quellvox::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;

// A folder name with every character the Exec line escapes, and a space.
constexpr const char* kAwkwardFolder = R"(my "apps" `x` $HOME \bin 100%)";
// The Exec value for that folder: '"', '`', '$' and '\' backslashed inside the quotes,
// '%' doubled, then every backslash doubled as a string value's escape.
constexpr const char* kAwkwardExecFolder = R"(my \\"apps\\" \\`x\\` \\$HOME \\\\bin 100%%)";

// Runs the built program with a config and an autostart folder of the test's own; the helpers
// place the program, give the expected entry and preset the config or a stale entry.
class AutoStartEndToEnd : public ConfigFixture {
 protected:
  // Runs the program from a link in a folder of this name; /proc/self/exe then names it.
  std::filesystem::path run_from(const std::string& folder) {
    const std::filesystem::path program = root() / folder / "quellvox-desktop";
    std::filesystem::create_directories(program.parent_path());
    std::error_code not_linked;
    // The error_code form does not throw; when linking fails, as across file systems, a copy takes
    // its place.
    std::filesystem::create_hard_link(ProgramUnderTest::built_program(), program, not_linked);
    if (not_linked) std::filesystem::copy_file(ProgramUnderTest::built_program(), program);
    // Later start_program calls run this path instead of the build's own.
    program_.run_instead(program);
    return program;
  }

  // The Exec value is the whole program path in double quotes; the folder is passed already
  // escaped, as kAwkwardExecFolder is.
  std::string entry_for(const std::string& exec_folder) const {
    return "[Desktop Entry]\nType=Application\nName=Quellvox Desktop\nExec=\"" + root().string() + "/" +
           exec_folder + "/quellvox-desktop\"\n";
  }

  void write_auto_start_config() const {
    config::AppConfig settings = initial_config();
    settings.auto_start = true;
    write_config(settings);
  }

  // An old entry pointing elsewhere, to show whether the program rewrites it or leaves it.
  void write_stale_entry() const { write_file(autostart_entry(), "[Desktop Entry]\nExec=/old/place\n"); }
};

TEST_F(AutoStartEndToEnd, SwitchingOnWritesTheEntryAndSwitchingOffRemovesIt) {
  const std::filesystem::path program = run_from(kAwkwardFolder);
  // Auto-start is off at start-up here, so the stale entry stays until the POST.
  write_stale_entry();
  start_program();

  EXPECT_EQ(json::parse(post_config(R"({"auto_start":true})").body), json({{"status", "updated"}}));
  // The POST replaces the stale entry entirely, escaping the awkward folder.
  EXPECT_EQ(read_file(autostart_entry()), entry_for(kAwkwardExecFolder));
  EXPECT_TRUE(program_.wait_for_output("INFO quellvox_desktop::server: Auto-start enabled: " + program.string()))
      << program_.output();
  EXPECT_EQ(get_config()["auto_start"], true);
  EXPECT_EQ(saved_config()["auto_start"], true);

  // Unchanged: nothing is registered again.
  EXPECT_EQ(json::parse(post_config(R"({"auto_start":true})").body), json({{"status", "updated"}}));
  // One "Auto-start enabled" line after two POSTs with the same value.
  EXPECT_EQ(occurrences(program_.output(), "Auto-start enabled"), 1u);

  EXPECT_EQ(json::parse(post_config(R"({"auto_start":false})").body), json({{"status", "updated"}}));
  EXPECT_FALSE(std::filesystem::exists(autostart_entry()));
  EXPECT_TRUE(std::filesystem::is_empty(autostart_entry().parent_path())) << "no temporary file is left";
  EXPECT_TRUE(program_.wait_for_output("INFO quellvox_desktop::server: Auto-start disabled: " + program.string()))
      << program_.output();
  EXPECT_EQ(get_config()["auto_start"], false);
  EXPECT_EQ(saved_config()["auto_start"], false);
}

// The saved config has auto-start on, so start-up itself rewrites the stale entry for the
// program's new place and logs it before the listening line.
TEST_F(AutoStartEndToEnd, StartUpRegistersTheRunningProgramBeforeTheServerListens) {
  const std::filesystem::path program = run_from("moved here");
  write_auto_start_config();
  write_stale_entry();
  start_program();

  EXPECT_EQ(read_file(autostart_entry()), entry_for("moved here"));
  const std::string output = program_.output();
  const auto enabled = output.find("INFO quellvox_desktop::server: Auto-start enabled: " + program.string());
  ASSERT_NE(enabled, std::string::npos) << output;
  EXPECT_LT(enabled, output.find("Local server listening on"));

  // Removing an entry that is not there fails, and says so.
  std::filesystem::remove(autostart_entry());
  // The removal fails since the entry is gone, yet the reply is still "updated" and the setting is
  // stored as off.
  EXPECT_EQ(json::parse(post_config(R"({"auto_start":false})").body), json({{"status", "updated"}}));
  EXPECT_TRUE(
      program_.wait_for_output("WARN quellvox_desktop::server: Auto-start registry command failed: "
                               "No such file or directory (os error 2)"))
      << program_.output();
  EXPECT_EQ(get_config()["auto_start"], false);
}

// With auto-start off, start-up neither touches the entry nor logs anything about auto-start.
TEST_F(AutoStartEndToEnd, StartUpLeavesTheEntryAloneWhileAutoStartIsOff) {
  write_stale_entry();
  start_program();
  EXPECT_EQ(read_file(autostart_entry()), "[Desktop Entry]\nExec=/old/place\n");
  EXPECT_THAT(program_.output(), Not(HasSubstr("Auto-start")));
}

TEST_F(AutoStartEndToEnd, PathThatNoExecLineCanHoldIsRefused) {
  // A line feed in the folder cannot go on one Exec line.
  run_from("line\nbreak");
  start_program();

  EXPECT_EQ(json::parse(post_config(R"({"auto_start":true})").body), json({{"status", "updated"}}));
  EXPECT_TRUE(program_.wait_for_output("WARN quellvox_desktop::server: Auto-start registry command failed: "))
      << program_.output();
  EXPECT_THAT(program_.output(), Not(HasSubstr("Auto-start enabled")));
  // The autostart folder is not even created.
  EXPECT_FALSE(std::filesystem::exists(autostart_entry().parent_path()));
  EXPECT_EQ(get_config()["auto_start"], true) << "the setting is stored all the same";
}

// What becomes of the running program's file before auto-start is switched on, as a
// package upgrade or an uninstall does it.
enum class Change { Nothing, Replaced, Deleted, ReplacedByAFileNoOneCanRun };

// file_name is the program's name inside the installed folder; registered says whether an entry is
// expected.
struct ExecutableCase {
  const char* name;
  const char* file_name;
  Change change;
  bool registered;
};

void PrintTo(const ExecutableCase& c, std::ostream* out) { *out << c.name; }

class AutoStartAfterTheExecutableChanged : public AutoStartEndToEnd,
                                           public ::testing::WithParamInterface<ExecutableCase> {};

TEST_P(AutoStartAfterTheExecutableChanged, RegistersOnlyAProgramThatStandsAtThePath) {
  const ExecutableCase& c = GetParam();
  // A copy of its own, so that removing it leaves the build alone.
  const std::filesystem::path program = root() / "installed" / c.file_name;
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file(ProgramUnderTest::built_program(), program);
  program_.run_instead(program);
  // The change below happens after start-up, so the running process still has the original file
  // while the path may hold something else.
  start_program();

  const std::filesystem::path incoming = root() / "installed" / "incoming";
  switch (c.change) {
    case Change::Nothing:
      break;
    // An executable stands at the path again, so registering it is expected.
    case Change::Replaced:  // the new version is written beside it and renamed over it
      std::filesystem::copy_file(ProgramUnderTest::built_program(), incoming);
      std::filesystem::rename(incoming, program);
      break;
    case Change::Deleted:
      std::filesystem::remove(program);
      break;
    // The file at the path has owner read and write only, so it cannot be run and is treated like
    // a deleted one.
    case Change::ReplacedByAFileNoOneCanRun:
      write_file(incoming, "not a program\n");
      std::filesystem::permissions(incoming, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      std::filesystem::rename(incoming, program);
      break;
  }

  EXPECT_EQ(json::parse(post_config(R"({"auto_start":true})").body), json({{"status", "updated"}}));
  EXPECT_EQ(get_config()["auto_start"], true) << "the setting is stored all the same";
  if (c.registered) {
    EXPECT_EQ(read_file(autostart_entry()),
              "[Desktop Entry]\nType=Application\nName=Quellvox Desktop\nExec=\"" + program.string() + "\"\n");
    EXPECT_TRUE(
        program_.wait_for_output("INFO quellvox_desktop::server: Auto-start enabled: " + program.string() + "\n"))
        << program_.output();
  } else {
    // Not registered: the autostart folder is never made.
    EXPECT_FALSE(std::filesystem::exists(autostart_entry().parent_path()));
    EXPECT_TRUE(
        program_.wait_for_output("WARN quellvox_desktop::server: Auto-start not enabled: the running "
                                 "executable was removed from " +
                                 program.string() + "\n"))
        << program_.output();
    EXPECT_THAT(program_.output(), Not(HasSubstr("Auto-start enabled")));
  }
}

// Change::Nothing is used only with the file named like the mark, so it is never taken for a
// deleted program.
INSTANTIATE_TEST_SUITE_P(
    Changes, AutoStartAfterTheExecutableChanged,
    ::testing::Values(ExecutableCase{"Replaced", "quellvox-desktop", Change::Replaced, true},
                      ExecutableCase{"Deleted", "quellvox-desktop", Change::Deleted, false},
                      ExecutableCase{"ReplacedByAFileNoOneCanRun", "quellvox-desktop",
                                     Change::ReplacedByAFileNoOneCanRun, false},
                      // The kernel's mark in the name itself is no sign of anything.
                      ExecutableCase{"NamedLikeTheMark", "quellvox-desktop (deleted)", Change::Nothing, true},
                      ExecutableCase{"NamedLikeTheMarkAndReplaced", "quellvox-desktop (deleted)", Change::Replaced,
                                     true}),
    [](const ::testing::TestParamInfo<ExecutableCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quellvox::testing
