/*
 * Runs a start-up body on a new pthread with the plan's stack size and joins it at once, so the
 * caller blocks as if it had called the body itself. A ThreadStart on the caller's stack carries
 * the plan, the body and a failure flag into the thread; only a FatalError is caught there, and
 * the flag is read after the join to decide whether the process ends.
 */
#include "main/own_thread.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdio>

#include "common/fatal_error.h"
#include "common/fatal_report.h"
#include "platform/os_error.h"

namespace quellvox::app {
namespace {

struct ThreadStart {
  const ThreadPlan& plan;
  const std::function<void()>& body;
  bool failed = false;
};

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
  // The references in ThreadStart stay valid because the join below comes before `start` leaves
  // scope.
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
    // The stack size is shown in whole MiB: 8388608 bytes >> 20 gives 8, and sizes under 1 MiB
    // read as 0.
    fail_fatally(fmt::format("unable to create thread with {}MiB stack: {}", plan.stack_size >> 20,
                             platform::os_error_diagnostic(error)));
  }
  pthread_join(thread, nullptr);
  if (start.failed) {
    fmt::print(stderr, "{}\n", plan.failure_line);
    end_after_failure();
  }
}

}  // namespace quellvox::app
