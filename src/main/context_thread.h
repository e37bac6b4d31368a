#pragma once

#include "app_context.h"
#include "main/own_thread.h"

namespace quellvox::app {

// Builds the application context on a thread of its own with an 8 MiB stack and
// waits for it. Ends the process with exit code 101 (and a report on standard error)
// when the thread cannot start or the build fails.
app_context::AppContext build_generated_context_on_thread(app_context::EmbeddedAssets assets);

// The context thread's name, its 8 MiB stack and main's line when the build fails.
const ThreadPlan& context_thread_plan();

}  // namespace quellvox::app
