#include "support/frozen_threads.h"

#include <sys/ptrace.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace quellvox::testing {
namespace {

std::string thread_name(const std::filesystem::path& task) {
  std::ifstream comm(task / "comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

FrozenThreads::FrozenThreads(pid_t pid, std::string_view name) {
  std::error_code listing_error;
  for (const auto& task : std::filesystem::directory_iterator(
           std::filesystem::path("/proc") / std::to_string(pid) / "task", listing_error)) {
    if (thread_name(task.path()) != name) continue;
    const pid_t tid = std::stoi(task.path().filename().string());
    // Seized rather than attached, the thread gets no SIGSTOP that the process could see;
    // the interrupt stops it, and the wait returns once it has stopped.
    int status = 0;
    if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) == -1 || ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) == -1 ||
        waitpid(tid, &status, __WALL) != tid) {
      error_ = "thread " + std::to_string(tid) + " could not be held: " + std::strerror(errno);
      break;
    }
    held_.push_back(tid);
  }
  if (listing_error) error_ = "the threads of " + std::to_string(pid) + " could not be listed: " + listing_error.message();
  if (error_.empty() && held_.empty()) error_ = "no thread of " + std::to_string(pid) + " is named " + std::string(name);
}

FrozenThreads::~FrozenThreads() {
  for (const pid_t tid : held_) ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
}

}  // namespace quellvox::testing
