/*
 * While a LogCapture lives, standard output goes to a temporary file, so a test can read the log
 * lines back as level, target and message. Before that, the log output is installed once per
 * process with the environment set for plain lines. The destructor restores standard output and
 * replays what was captured. The file is deleted after that. A capture must exist before the lines
 * it is to see are written.
 */
#include "support/log_capture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "log/log_output.h"

namespace quellvox::testing {
void install_plain_log_output() {
  static std::once_flag once;
  // call_once runs the setup once however many captures are made. The environment is changed
  // before installing, so the install sees NO_COLOR set and QUELLVOX_LOG absent.
  std::call_once(once, [] {
    setenv("NO_COLOR", "1", 1);
    unsetenv("QUELLVOX_LOG");
    if (!log::install_log_output()) throw std::runtime_error("the log output cannot be installed");
  });
}

LogCapture::LogCapture() {
  install_plain_log_output();
  std::string pattern = (std::filesystem::temp_directory_path() / "quellvox-log-XXXXXX").string();
  // mkstemp replaces the XXXXXX in `pattern` in place, so `pattern` then names the file that was
  // made.
  const int file = mkstemp(pattern.data());
  if (file < 0) throw std::runtime_error("no file for the captured log");
  file_ = pattern;
  // Flushing first sends text already buffered to the real output, not into the capture.
  std::fflush(stdout);
  saved_stdout_ = ::dup(STDOUT_FILENO);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
}

LogCapture::~LogCapture() {
  // Flushing before dup2 puts buffered captured text into the file, not on the restored output.
  std::fflush(stdout);
  ::dup2(saved_stdout_, STDOUT_FILENO);
  ::close(saved_stdout_);
  // What went to standard output meanwhile, the test framework's reports included, is
  // shown after all.
  std::ifstream captured(file_);
  std::cout << captured.rdbuf() << std::flush;
  captured.close();
  std::filesystem::remove(file_);
}

std::vector<LoggedLine> LogCapture::lines() const {
  std::ifstream in(file_);
  std::vector<LoggedLine> lines;
  for (std::string line; std::getline(in, line);) {
    // "<timestamp> <level right-aligned> <target>: <message>"
    std::istringstream fields(line);
    std::string timestamp, level, target;
    fields >> timestamp >> level >> target;
    // The test framework's own reports have no target ending in ':' and are skipped here.
    if (target.empty() || target.back() != ':') continue;  // not a log line
    target.pop_back();
    std::string message;
    std::getline(fields, message);
    // Only the one separating space is removed: "<time>  INFO server: up" gives level INFO, target
    // server and message "up".
    if (!message.empty() && message.front() == ' ') message.erase(0, 1);
    lines.push_back({level, target, message});
  }
  return lines;
}

// The target must match exactly; messages come back in the order they were logged.
std::vector<std::string> LogCapture::messages(const std::string& target) const {
  std::vector<std::string> found;
  for (const LoggedLine& line : lines()) {
    if (line.target == target) found.push_back(line.message);
  }
  return found;
}

}  // namespace quellvox::testing
