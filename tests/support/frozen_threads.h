#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace quellvox::testing {

// The threads of another process that carry one name, held still through ptrace while
// the rest of the process runs on: a test's way to make the work of those threads take as
// long as it needs, without spending processor time on it. They run on when this is
// destroyed. Only the thread that made it may destroy it (ptrace's tracer is a thread).
class FrozenThreads {
 public:
  FrozenThreads(pid_t pid, std::string_view name);
  ~FrozenThreads();
  FrozenThreads(const FrozenThreads&) = delete;
  FrozenThreads& operator=(const FrozenThreads&) = delete;

  // The threads held; none when no thread had the name or holding one failed.
  std::size_t size() const { return held_.size(); }
  // Why a thread could not be held, or empty.
  const std::string& error() const { return error_; }

 private:
  std::vector<pid_t> held_;
  std::string error_;
};

}  // namespace quellvox::testing
