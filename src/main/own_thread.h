#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace quellvox::app {

// How a start-up thread is made and what is reported when it fails.
struct ThreadPlan {
  // The descriptive name that failure reports use.
  std::string name;
  // The form the system keeps for tools such as ps and gdb: at most 15 bytes.
  std::string system_name;
  std::size_t stack_size = 0;
  // The line main writes after the thread's own report when the body fails.
  std::string failure_line;
};

// Runs body on a new thread made as planned and waits for it at once. Returns when the
// body has returned. When the thread cannot be started (the report's message is
// "unable to create thread with <N>MiB stack: <system error>"), or when the body ends
// with a FatalError (the thread's report, then plan.failure_line), it reports on
// standard error and ends the process at once with exit code 101.
void run_on_own_thread(const ThreadPlan& plan, const std::function<void()>& body);

}  // namespace quellvox::app
