// Runs log_probe as a child process and checks what really reaches its standard output
// and standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Where the probe's standard output goes: a file that is read back, a pipe whose read end is
// already closed, or no descriptor at all.
enum class Stdout { File, ClosedPipe, Missing };

struct ProbeRun {
  int exit_code = -1;  // -1 when the probe was killed by a signal
  std::string out;
  std::string err;
};

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

class LogOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX and creates the directory, so each test gets its own empty
    // folder; TearDown removes it again.
    std::string pattern = (std::filesystem::temp_directory_path() / "quellvox-log-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Starts the probe with exactly these environment variables (plus the sanitizer's own).
  ProbeRun run(const std::map<std::string, std::string>& environment, std::vector<std::string> args,
               Stdout out = Stdout::File) {
    const std::string out_path = (folder_ / "stdout").string();
    const std::string err_path = (folder_ / "stderr").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    switch (out) {
      case Stdout::File:
        // The file is opened in the child only, and is truncated, so one run's output never
        // carries into the next run of the same test.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        break;
      case Stdout::ClosedPipe:
        EXPECT_EQ(pipe(pipe_fds), 0);
        // The read end is closed before spawning. The child's stdout is then a pipe with no
        // reader, so every write to it fails with a broken pipe.
        close(pipe_fds[0]);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        break;
      case Stdout::Missing:
        // Descriptor 1 does not exist in the child at all.
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> env_entries;
    // Only the given variables reach the child, so NO_COLOR or QUELLVOX_LOG in the test's own
    // environment cannot change a result. The sanitizer options are copied so a sanitized build
    // keeps its settings.
    for (const auto& [name, value] : environment) env_entries.push_back(name + "=" + value);
    for (const char* kept : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* value = std::getenv(kept)) env_entries.push_back(std::string(kept) + "=" + value);
    }
    std::vector<char*> envp;
    // envp and argv point into env_entries and args, so those vectors must not change until
    // posix_spawn returns.
    for (std::string& entry : env_entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    args.insert(args.begin(), LOG_PROBE_PATH);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, LOG_PROBE_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Closes the parent's write end, leaving the child as the pipe's only writer.
    if (pipe_fds[1] >= 0) close(pipe_fds[1]);
    EXPECT_EQ(spawned, 0);

    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    ProbeRun result;
    // A probe killed by a signal, SIGPIPE included, reports -1 here rather than an exit code.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Only the File case leaves output on disk to read.
    if (out == Stdout::File) result.out = read_all(out_path);
    result.err = read_all(err_path);
    return result;
  }

 private:
  std::filesystem::path folder_;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each line with its timestamp, checked for shape, replaced by "<time>".
std::vector<std::string> lines_without_time(const std::string& text) {
  // The pattern fixes the timestamp's shape: a four-digit year, six fraction digits and a closing
  // Z. A line without one becomes a "no timestamp in:" entry that fails any comparison.
  static const std::regex kTimestamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)");
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(text)) {
    std::smatch match;
    // The prefix and suffix keep the surrounding escape sequences, so coloured lines stay
    // comparable too.
    lines.push_back(std::regex_search(line, match, kTimestamp)
                        ? match.prefix().str() + "<time>" + match.suffix().str()
                        : "no timestamp in: " + line);
  }
  return lines;
}

using Lines = std::vector<std::string>;

// Each group of four arguments is one event: "log", a level number, a target and a message. Going
// by the expected lines, 1 prints as ERROR, 3 as INFO and 4 as DEBUG, so the default filter drops
// the debug line.
const std::vector<std::string> kMixedEvents = {
    "log", "3", "quellvox_desktop",         "Quellvox Desktop started on port 19800",
    "log", "4", "quellvox_desktop::server", "a debug line",
    "log", "3", "quellvox_desktop::tray",   "Settings window opened",
    "log", "1", "quellvox_desktop::tray",   "Failed to open settings window: gone",
    "log", "1", "tao::platform",            "failed to exit: no loop",
};

// These are the four events the default filter lets through, without colour. Tests pick entries by
// index to build the expected subsets.
const Lines kMixedPlain = {
    "<time>  INFO quellvox_desktop: Quellvox Desktop started on port 19800",
    "<time>  INFO quellvox_desktop::tray: Settings window opened",
    "<time> ERROR quellvox_desktop::tray: Failed to open settings window: gone",
    "<time> ERROR tao::platform: failed to exit: no loop",
};

TEST_F(LogOutput, WritesColouredLinesEvenToAFile) {
  // Runs once with no variables and once with NO_COLOR set but empty. Both runs expect colour, so
  // an empty NO_COLOR keeps it, and colour does not depend on stdout being a terminal.
  for (const std::map<std::string, std::string>& environment :
       {std::map<std::string, std::string>{}, {{"NO_COLOR", ""}}}) {
    const ProbeRun result = run(environment, kMixedEvents);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(lines_without_time(result.out),
              (Lines{
                  "\x1b[2m<time>\x1b[0m \x1b[32m INFO\x1b[0m \x1b[2mquellvox_desktop\x1b[0m\x1b[2m:\x1b[0m "
                  "Quellvox Desktop started on port 19800",
                  "\x1b[2m<time>\x1b[0m \x1b[32m INFO\x1b[0m \x1b[2mquellvox_desktop::tray\x1b[0m\x1b[2m:\x1b[0m "
                  "Settings window opened",
                  "\x1b[2m<time>\x1b[0m \x1b[31mERROR\x1b[0m \x1b[2mquellvox_desktop::tray\x1b[0m\x1b[2m:\x1b[0m "
                  "Failed to open settings window: gone",
                  "\x1b[2m<time>\x1b[0m \x1b[31mERROR\x1b[0m \x1b[2mtao::platform\x1b[0m\x1b[2m:\x1b[0m "
                  "failed to exit: no loop",
              }));
  }
}

TEST_F(LogOutput, FilterVariableDecidesWhichLinesAreWritten) {
  // The empty filter keeps only the two errors. The tray directive drops both tray lines. The
  // "quellvox_desktop::tr" prefix passes only the tray target at warn, which keeps its error.
  // Debug for quellvox_desktop adds the server's debug line but drops tao::platform.
  const std::pair<std::map<std::string, std::string>, Lines> cases[] = {
      {{{"NO_COLOR", "1"}}, kMixedPlain},
      {{{"NO_COLOR", "1"}, {"QUELLVOX_LOG", ""}}, {kMixedPlain[2], kMixedPlain[3]}},
      {{{"NO_COLOR", "1"}, {"QUELLVOX_LOG", "info,quellvox_desktop::tray=off"}}, {kMixedPlain[0], kMixedPlain[3]}},
      {{{"NO_COLOR", "1"}, {"QUELLVOX_LOG", "quellvox_desktop::tr=warn"}}, {kMixedPlain[2]}},
      {{{"NO_COLOR", "1"}, {"QUELLVOX_LOG", "quellvox_desktop=debug"}},
       {kMixedPlain[0], "<time> DEBUG quellvox_desktop::server: a debug line", kMixedPlain[1], kMixedPlain[2]}},
  };
  for (const auto& [environment, expected] : cases) {
    const ProbeRun result = run(environment, kMixedEvents);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(lines_without_time(result.out), expected);
  }
}

TEST_F(LogOutput, BadFilterValueIsReportedOnStandardError) {
  // A value that does not parse is reported once and, as the empty expected lists show, no lines
  // are written. A value that is not UTF-8 is reported with the byte escaped, and the default
  // filter still applies.
  const std::tuple<std::string, std::string, Lines> cases[] = {
      {"info=debug=trace",
       "Ignoring `QUELLVOX_LOG=\"info=debug=trace\"`: invalid filter directive: too many '=' in filter "
       "directive, expected 0 or 1\n",
       {}},
      {"quellvox_desktop=loud",
       "Ignoring `QUELLVOX_LOG=\"quellvox_desktop=loud\"`: error parsing level filter: expected one of "
       "\"off\", \"error\", \"warn\", \"info\", \"debug\", \"trace\", or a number 0-5\n",
       {}},
      {"warn\xff",
       "Ignoring `QUELLVOX_LOG`: environment variable was not valid unicode: \"warn\\xFF\"\n",
       kMixedPlain},
  };
  for (const auto& [value, report, expected] : cases) {
    const ProbeRun result = run({{"NO_COLOR", "1"}, {"QUELLVOX_LOG", value}}, kMixedEvents);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, report);
    EXPECT_EQ(lines_without_time(result.out), expected) << value;
  }
}

TEST_F(LogOutput, EscapeInAMessageCannotReachTheTerminal) {
  const ProbeRun result = run({}, {"log", "2", "quellvox_desktop", "Failed to load whisper model: \x1b[2J\xc2\x9b"});
  EXPECT_EQ(lines_without_time(result.out),
            Lines{"\x1b[2m<time>\x1b[0m \x1b[33m WARN\x1b[0m \x1b[2mquellvox_desktop\x1b[0m\x1b[2m:\x1b[0m "
                  "Failed to load whisper model: \\x1b[2J\\u{9b}"});
}

TEST_F(LogOutput, ClosedPipeLosesTheLinesAndReportsEachOnStandardError) {
  const ProbeRun result = run({}, kMixedEvents, Stdout::ClosedPipe);
  // Exit code 0 shows the broken pipe did not end the child by signal; that case would give -1.
  EXPECT_EQ(result.exit_code, 0);  // not ended by SIGPIPE
  std::string report =
      "[quellvox-log] Unable to write an event to the Writer for this Subscriber! Error: Broken pipe (os error 32)\n\n";
  // There is one report for each of the four lines the filter passes; the debug line is dropped
  // before any write.
  EXPECT_EQ(result.err, report + report + report + report);
}

TEST_F(LogOutput, MissingStandardOutputDropsLinesSilently) {
  const ProbeRun result = run({}, kMixedEvents, Stdout::Missing);
  EXPECT_EQ(result.exit_code, 0);
  // With no descriptor at all, lines vanish and nothing is reported.
  EXPECT_EQ(result.err, "");
}

TEST_F(LogOutput, LinesOfConcurrentThreadsNeverInterleave) {
  // Four threads each write 200 lines.
  const ProbeRun result = run({{"NO_COLOR", "1"}}, {"threads", "4", "200"});
  EXPECT_EQ(result.exit_code, 0);
  const std::regex kWholeLine(R"(<time>  INFO quellvox_desktop: thread ([0-3]) line \d+ ([a-d]{3000}))");
  std::map<std::string, int> lines_per_thread;
  for (const std::string& line : lines_without_time(result.out)) {
    std::smatch match;
    // A line that two threads wrote into would fail this match or the filler check. Only the first
    // 200 characters are printed on failure.
    ASSERT_TRUE(std::regex_match(line, match, kWholeLine)) << line.substr(0, 200);
    // Thread "2" gives 'a' + 2, which is 'c'.
    const char filler = static_cast<char>('a' + (match[1].str()[0] - '0'));
    ASSERT_EQ(match[2].str(), std::string(3000, filler)) << line.substr(0, 200);
    ++lines_per_thread[match[1].str()];
  }
  // The counts show that no line was lost or written twice.
  EXPECT_EQ(lines_per_thread, (std::map<std::string, int>{{"0", 200}, {"1", 200}, {"2", 200}, {"3", 200}}));
}

TEST_F(LogOutput, SecondInstallationIsAFatalError) {
  const ProbeRun result = run({}, {"install-again"});
  EXPECT_EQ(result.exit_code, 101);
  // Only the start of stderr is fixed, so whatever follows that text may change.
  EXPECT_TRUE(result.err.starts_with("Unable to install global subscriber: ")) << result.err;
}

}  // namespace
