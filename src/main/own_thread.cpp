#include "main/own_thread.h"

#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>

#include "common/fatal_error.h"
#include "platform/os_error.h"

namespace quellvox::app {
namespace {

struct ThreadStart {
  const ThreadPlan& plan;
  const std::function<void()>& body;
  bool failed = false;
};

// A failure report in the runtime's framing: the thread, where it happened, the message.
void report_failure(std::string_view thread, const SourcePlace& where, std::string_view message) {
  fmt::print(stderr, "thread '{}' panicked at {}:{}:{}:\n{}\n", thread, where.file_name(), where.line(),
             where.column(), message);
}

[[noreturn]] void end_process() {
  std::fflush(stdout);
  _exit(101);
}

void* thread_main(void* argument) {
  ThreadStart& start = *static_cast<ThreadStart*>(argument);
  pthread_setname_np(pthread_self(), start.plan.system_name.c_str());
  try {
    start.body();
  } catch (const FatalError& failure) {
    report_failure(start.plan.name, failure.where(), failure.what());
    start.failed = true;
  }
  return nullptr;
}

}  // namespace

void run_on_own_thread(const ThreadPlan& plan, const std::function<void()>& body) {
  ThreadStart start{plan, body};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, plan.stack_size);
  pthread_t thread{};
  if (error == 0) {
    error = pthread_create(&thread, &attributes, &thread_main, &start);
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    report_failure("main", SourcePlace::current(),
                   fmt::format("unable to create thread with {}MiB stack: {}", plan.stack_size >> 20,
                               platform::os_error_diagnostic(error)));
    end_process();
  }
  pthread_join(thread, nullptr);
  if (start.failed) {
    fmt::print(stderr, "{}\n", plan.failure_line);
    end_process();
  }
}

}  // namespace quellvox::app
