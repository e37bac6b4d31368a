#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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

// Reads both pipes until each reports its end, whichever fills first.
void drain(int out_fd, int err_fd, ProcessOutput& output) {
  std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&output.standard_output, &output.standard_error};
  std::array<char, 65536> chunk;
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t count = ::read(fds[i].fd, chunk.data(), chunk.size());
      if (count > 0) {
        sinks[i]->append(chunk.data(), static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

std::optional<int> wait_for_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

}  // namespace

Result<ProcessOutput> run_process(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error{"no program to run"};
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

  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close_fd(out->write_end);
  close_fd(err->write_end);
  if (spawned != 0) {
    close_fd(out->read_end);
    close_fd(err->read_end);
    return Error{fmt::format("cannot start {}: {}", argv[0], os_error_text(spawned))};
  }

  ProcessOutput output;
  drain(out->read_end, err->read_end, output);
  close_fd(out->read_end);
  close_fd(err->read_end);
  output.exit_code = wait_for_exit(pid);
  return output;
}

}  // namespace quellvox::platform
