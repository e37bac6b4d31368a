/*
 * Runs a program in a child process and collects its standard output through a pipe, while
 * standard error stays shared with the test. exit_code stays -1 when pipe or fork fails, or when
 * the child did not exit normally.
 */
#include "support/run_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>

namespace quellvox::testing {

CommandResult run_command(const std::vector<std::string>& argv) {
  CommandResult result;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return result;
  std::vector<char*> args;
  // execvp needs a null-terminated array. The pointers refer into argv, which outlives the call.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execvp(args[0], args.data());
    // This is reached only when exec fails, so the parent sees exit code 127.
    _exit(127);
  }
  // The parent closes its write end so that read returns 0 once the child's copy closes, rather
  // than blocking forever.
  close(pipe_fds[1]);
  if (pid < 0) {
    close(pipe_fds[0]);
    return result;
  }
  std::array<char, 4096> chunk;
  ssize_t count = 0;
  while ((count = read(pipe_fds[0], chunk.data(), chunk.size())) > 0) result.output.append(chunk.data(), count);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace quellvox::testing
