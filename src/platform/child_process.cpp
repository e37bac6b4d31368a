#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "platform/os_error.h"

extern char** environ;

namespace quellvox::platform {
namespace {

// A pipe whose ends close on exec, so that no other child started meanwhile keeps
// a copy of them open.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Result<Pipe> open_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return Error{os_error_text(errno)};
  return Pipe{ends[0], ends[1]};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The process groups of the children being waited for, each named by its leader, who
// stays unreaped (and so keeps the group's number taken) while it is listed here.
class RunningGroups {
 public:
  // Starts a child with `spawn`, which gives its pid or -1, and lists it in one step:
  // kill_all never falls between the start and the listing, so it cannot miss a child
  // that has already begun to run.
  template <typename Spawn>
  pid_t start(Spawn spawn) {
    std::lock_guard lock(mutex_);
    const pid_t leader = spawn();
    if (leader > 0) leaders_.insert(leader);
    return leader;
  }
  void remove(pid_t leader) {
    std::lock_guard lock(mutex_);
    leaders_.erase(leader);
  }
  void kill_all() {
    std::lock_guard lock(mutex_);
    for (pid_t leader : leaders_) ::kill(-leader, SIGKILL);
  }

 private:
  std::mutex mutex_;
  std::set<pid_t> leaders_;
};

RunningGroups& running_groups() {
  static RunningGroups groups;
  return groups;
}

// How reading a child's outputs ended.
enum class Drained {
  kAll,            // both outputs reached their end and the child ended
  kTimeUp,         // the deadline came first, or polling failed
  kTooMuchOutput,  // one output grew past kOutputBound
};

// Reads both pipes until each reports its end and the child has ended, the deadline
// passes, or one output grows past its bound.
Drained drain(int out_fd, int err_fd, int child_fd, std::chrono::steady_clock::time_point deadline,
              ProcessOutput& output) {
  std::array<pollfd, 3> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {child_fd, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&output.standard_output, &output.standard_error};
  std::array<char, 65536> chunk;
  int open_count = 3;
  while (open_count > 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Drained::kTimeUp;
    if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      return Drained::kTimeUp;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      if (i == 2) {  // the child has ended
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      const ssize_t count = ::read(fds[i].fd, chunk.data(), chunk.size());
      if (count > 0) {
        if (sinks[i]->size() + static_cast<std::size_t>(count) > kOutputBound) return Drained::kTooMuchOutput;
        sinks[i]->append(chunk.data(), static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return Drained::kAll;
}

std::optional<int> reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

}  // namespace

Result<ProcessOutput> run_process(const std::vector<std::string>& argv, std::chrono::milliseconds time_limit) {
  if (argv.empty()) return Error{"no program to run"};
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  Result<Pipe> out = open_pipe();
  if (!out) return std::move(out).error();
  Result<Pipe> err = open_pipe();
  if (!err) {
    close_fd(out->read_end);
    close_fd(out->write_end);
    return std::move(err).error();
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out->write_end, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err->write_end, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  int spawned = 0;
  const pid_t pid = running_groups().start([&] {
    pid_t child = -1;
    spawned = ::posix_spawnp(&child, arguments[0], &actions, &attributes, arguments.data(), environ);
    return spawned == 0 ? child : -1;
  });
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close_fd(out->write_end);
  close_fd(err->write_end);
  if (spawned != 0) {
    close_fd(out->read_end);
    close_fd(err->read_end);
    return Error{fmt::format("cannot start {}: {}", argv[0], os_error_text(spawned))};
  }

  ProcessOutput output;
  // Debian 12's C library declares pidfd_open without C linkage.
  int child_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const int watch_error = child_fd < 0 ? errno : 0;
  const Drained drained =
      child_fd >= 0 ? drain(out->read_end, err->read_end, child_fd, deadline, output) : Drained::kTimeUp;
  if (drained != Drained::kAll) ::kill(-pid, SIGKILL);
  running_groups().remove(pid);
  close_fd(child_fd);
  close_fd(out->read_end);
  close_fd(err->read_end);
  output.exit_code = reap(pid);
  if (watch_error != 0) return Error{fmt::format("cannot watch {}: {}", argv[0], os_error_text(watch_error))};
  if (drained == Drained::kTooMuchOutput) {
    return Error{fmt::format("{} wrote more than {} bytes to one output", argv[0], kOutputBound)};
  }
  if (drained == Drained::kTimeUp) {
    return Error{fmt::format("{} did not end within {} ms", argv[0], time_limit.count())};
  }
  return output;
}

void end_running_processes() { running_groups().kill_all(); }

}  // namespace quellvox::platform
