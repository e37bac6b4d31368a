/*
 * Runs the program as a child whose environment is the test's own plus overrides, and gathers its
 * standard output and error through one pipe. launch forks and execs; a reader thread appends what
 * the pipe gives to output_ under the mutex and signals changed_, which wait_for_output waits on.
 * running() reaps the child without blocking and keeps the raw status in exit_status_, which
 * wait_for_exit, stop and the destructor use before joining the reader.
 */
#include "support/program_under_test.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

extern char** environ;

namespace quellvox::testing {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A session bus address with nothing behind it.
constexpr const char* kNoSessionBus = "unix:path=/nonexistent/quellvox-tests-have-no-session-bus";

}  // namespace

ProgramUnderTest::ProgramUnderTest() {
  set_environment("NO_COLOR", "1");
  set_environment("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus);
  // GTK's accessibility bridge would look for the accessibility bus on the session bus.
  set_environment("NO_AT_BRIDGE", "1");
  set_environment("LC_ALL", "C.UTF-8");
}

// Dropping any earlier entry keeps one entry per name, so the last call wins; an entry with no
// value stays so launch can hide the inherited variable.
void ProgramUnderTest::set_environment(const std::string& name, std::optional<std::string> value) {
  std::erase_if(environment_, [&](const auto& entry) { return entry.first == name; });
  environment_.emplace_back(name, std::move(value));
}

void ProgramUnderTest::clear_locale() {
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    const std::string name(variable.substr(0, variable.find('=')));
    if (name == "LANG" || name == "LANGUAGE" || name.starts_with("LC_")) set_environment(name, std::nullopt);
  }
  set_environment("LC_ALL", std::nullopt);
}

ProgramUnderTest::~ProgramUnderTest() {
  // Only a child not yet reaped is killed; waitpid reaps it so the pipe can reach end of file and
  // the reader can be joined.
  if (pid_ > 0 && !exit_status_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (reader_.joinable()) reader_.join();
}

std::filesystem::path ProgramUnderTest::built_program() { return QUELLVOX_DESKTOP_PATH; }

// Binding to port 0 lets the system pick a free port, read back by getsockname; the socket is
// closed again, so the port is only free at that moment.
std::uint16_t ProgramUnderTest::free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

std::string ProgramUnderTest::config_with_port(std::uint16_t port) {
  return "{\n  \"port\": " + std::to_string(port) +
         ",\n  \"active_model\": \"small\",\n  \"hotkey\": \"Super+Shift+C\",\n  \"language\": \"ko\",\n"
         "  \"auto_start\": false,\n  \"gpu_device\": 0\n}";
}

bool ProgramUnderTest::start(std::chrono::milliseconds timeout) {
  return launch() && wait_for_output("Quellvox Desktop started on port", timeout);
}

bool ProgramUnderTest::launch(std::vector<int> closed_descriptors) {
  // Everything the child needs is prepared before fork: only exec-safe calls follow it.
  std::vector<std::string> environment;
  // An inherited variable is dropped only when an override matches it as NAME=, so an override of
  // LANG does not hide LANGUAGE.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    const bool replaced = std::any_of(environment_.begin(), environment_.end(), [&](const auto& setting) {
      return variable.starts_with(setting.first + "=");
    });
    if (!replaced) environment.emplace_back(variable);
  }
  for (const auto& [name, value] : environment_) {
    if (value) environment.push_back(name + "=" + *value);
  }
  // envp points into environment, so both are built in this frame before fork and live through
  // execve.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = program_.string();
  char* argv[] = {path.data(), nullptr};

  int pipe_fds[2];
  // O_CLOEXEC keeps the pipe ends out of the executed program; the copies dup2 makes on 1 and 2 do
  // not carry the flag.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    dup2(pipe_fds[1], STDERR_FILENO);
    // Closing after dup2 lets a test close the program's standard output or error as well as its
    // input.
    for (const int fd : closed_descriptors) close(fd);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  // The parent closes its write end so the reader sees end of file once the child's side closes.
  close(pipe_fds[1]);
  if (pid_ < 0) {
    close(pipe_fds[0]);
    return false;
  }
  reader_ = std::thread([this, fd = pipe_fds[0]] { collect(fd); });
  return true;
}

void ProgramUnderTest::collect(int fd) {
  std::array<char, 4096> chunk;
  ssize_t count = 0;
  while ((count = read(fd, chunk.data(), chunk.size())) > 0) {
    std::lock_guard lock(mutex_);
    output_.append(chunk.data(), count);
    changed_.notify_all();
  }
  close(fd);
}

bool ProgramUnderTest::wait_until_listening(std::uint16_t port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool ProgramUnderTest::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate is checked before waiting, so text already collected returns true at once; false
  // means the timeout passed.
  return changed_.wait_for(lock, timeout, [&] { return output_.find(text) != std::string::npos; });
}

std::string ProgramUnderTest::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

bool ProgramUnderTest::running() {
  if (pid_ <= 0 || exit_status_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    exit_status_ = status;
    return false;
  }
  return true;
}

std::optional<int> ProgramUnderTest::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (running()) return std::nullopt;
  if (reader_.joinable()) reader_.join();
  // A child ended by a signal has no exit code and yields nothing, as one that never ended does.
  if (!exit_status_ || !WIFEXITED(*exit_status_)) return std::nullopt;
  return WEXITSTATUS(*exit_status_);
}

std::optional<int> ProgramUnderTest::stop(std::chrono::milliseconds timeout) {
  if (running()) {
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (running()) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      exit_status_ = status;
      if (reader_.joinable()) reader_.join();
      return std::nullopt;
    }
  }
  if (reader_.joinable()) reader_.join();
  if (!exit_status_ || !WIFEXITED(*exit_status_)) return std::nullopt;
  return WEXITSTATUS(*exit_status_);
}

}  // namespace quellvox::testing
