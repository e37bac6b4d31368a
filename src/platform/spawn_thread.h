#pragma once

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "common/fatal_report.h"
#include "common/source_place.h"
#include "platform/os_error.h"

namespace quellvox::platform {

// Starts a thread of type Thread (std::thread or std::jthread) that runs `body`, for the
// program's own threads that it cannot go on without. A thread the system refuses (a task
// limit reached, say) is a fatal error of the calling thread, raised at `where`: the
// report's message is "failed to spawn thread: " and the system error's diagnostic form,
// and the process ends with exit code 101.
template <typename Thread, typename Body>
Thread spawn_thread(Body&& body, SourcePlace where = SourcePlace::current()) {
  try {
    return Thread(std::forward<Body>(body));
  } catch (const std::system_error& failure) {
    fail_fatally(fmt::format("failed to spawn thread: {}", os_error_diagnostic(failure.code().value())), where);
  }
}

}  // namespace quellvox::platform
