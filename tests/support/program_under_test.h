#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quellvox::testing {

// The real quellvox-desktop program, run as a child process for end-to-end tests.
// It inherits the test's environment (use TempHome for a data folder of its own, and
// the display of scripts/test) with NO_COLOR set, so its log lines are plain text.
// Its session bus address leads nowhere unless a test names a bus: without a session
// bus every launch is an instance of its own (the single-instance guard lives on the
// bus), so tests that start programs side by side do not hand over to each other, and
// the tray takes the XEmbed form. It runs in the C.UTF-8 locale, whatever the
// machine's is, unless a test clears the locale. Standard output and standard error are
// collected together. The destructor kills a program that still runs.
class ProgramUnderTest {
 public:
  ProgramUnderTest();
  ~ProgramUnderTest();
  ProgramUnderTest(const ProgramUnderTest&) = delete;
  ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

  // A loopback port that was free a moment ago.
  static std::uint16_t free_port();
  // A complete config.json naming `port`, the other settings at their defaults.
  static std::string config_with_port(std::uint16_t port);

  // The program as the build made it; start() runs it unless run_instead() names another.
  static std::filesystem::path built_program();
  // Runs `program` (a copy of the built program elsewhere) at the next start().
  void run_instead(std::filesystem::path program) { program_ = std::move(program); }
  // Sets a variable of the program's environment for the next start, or with nothing
  // leaves it out.
  void set_environment(const std::string& name, std::optional<std::string> value);
  // Leaves every locale variable (LANG, LANGUAGE, LC_*) out of the program's environment,
  // as a container image starts programs: the C locale.
  void clear_locale();

  // The waits below give up after their timeout, which only guards against a hang: the
  // defaults leave room for a sanitizer build on a loaded machine.

  // Starts the program and waits until it has logged its start line.
  bool start(std::chrono::milliseconds timeout = std::chrono::minutes(1));
  // Starts the program with the given descriptors among 0, 1 and 2 closed, without
  // waiting for anything: with standard output closed, no start line comes.
  bool launch(std::vector<int> closed_descriptors = {});
  pid_t pid() const { return pid_; }
  // Waits until a TCP connection to 127.0.0.1:port succeeds.
  static bool wait_until_listening(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::minutes(1));
  // Waits until the collected output contains `text`.
  bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout = std::chrono::minutes(1));

  std::string output() const;
  bool running();
  // Waits for the program to end by itself; its exit code, or nothing when it did not
  // end in time or ended by a signal.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = std::chrono::minutes(1));
  // Sends SIGTERM and waits for the exit; returns the exit code, or nothing when the
  // program had to be killed or ended by a signal.
  std::optional<int> stop(std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  void collect(int fd);

  std::filesystem::path program_ = built_program();
  std::vector<std::pair<std::string, std::optional<std::string>>> environment_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;  // raw waitpid status, once reaped
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
};

}  // namespace quellvox::testing
