/*
 * Describes the context thread once and runs the context build on it, handing the result back to
 * the caller.
 */
#include "main/context_thread.h"

#include <optional>

namespace quellvox::app {

const ThreadPlan& context_thread_plan() {
  static const ThreadPlan plan{
      .name = "generated-app-context-creation",
      .system_name = "app-context-gen",
      .stack_size = 8 * 1024 * 1024,
      .failure_line = "failed to create the generated application context: it failed during its creation",
  };
  return plan;
}

app_context::AppContext build_generated_context_on_thread(app_context::EmbeddedAssets assets) {
  std::optional<app_context::AppContext> context;
  run_on_own_thread(context_thread_plan(),
                    [&] { context.emplace(app_context::generated_context(std::move(assets))); });
  // Read without a check, so this relies on run_on_own_thread returning only after the lambda has
  // filled context.
  return std::move(*context);
}

}  // namespace quellvox::app
