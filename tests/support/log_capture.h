#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace quellvox::testing {

// One log line as written, without its timestamp.
struct LoggedLine {
  std::string level;  // "INFO", "ERROR", ...
  std::string target;
  std::string message;

  bool operator==(const LoggedLine&) const = default;
  friend void PrintTo(const LoggedLine& line, std::ostream* out) {
    *out << line.level << " " << line.target << ": " << line.message;
  }
};

// Sets up the program's log output once per process, without colour and at the default
// threshold, so tests can read its lines on standard output.
void install_plain_log_output();

// Installs the program's log output (once per process, without colour, at the default
// threshold) and, while it lives, sends standard output into a file of its own so the
// lines written so far can be read at any time.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LoggedLine> lines() const;
  // The messages of the lines with this target, in order.
  std::vector<std::string> messages(const std::string& target) const;

 private:
  std::filesystem::path file_;
  int saved_stdout_ = -1;
};

}  // namespace quellvox::testing
