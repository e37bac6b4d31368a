#include "models/running_downloads.h"

#include <utility>

#include "platform/file_status.h"

namespace quellvox::models {

RunningDownloads RUNNING_DOWNLOADS;

RunningDownloads::Lead::Lead(RunningDownloads& owner, std::string model,
                             std::promise<Outcome> promise)
    : owner_(&owner), model_(std::move(model)), promise_(std::move(promise)) {}

RunningDownloads::Lead::Lead(Lead&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      model_(std::move(other.model_)),
      promise_(std::move(other.promise_)),
      finished_(other.finished_) {}

RunningDownloads::Lead::~Lead() {
  // A lead moved from has nothing to report; one left unfinished must not strand its joiners.
  if (owner_ != nullptr && !finished_) {
    finish(Error{"The download ended without an outcome"});
  }
}

void RunningDownloads::Lead::finish(const Outcome& outcome) {
  finished_ = true;
  owner_->forget(model_);
  promise_.set_value(outcome);
}

RunningDownloads::Admission RunningDownloads::admit(std::string_view model,
                                                    const std::filesystem::path& destination) {
  std::lock_guard guard(mutex_);
  if (auto running = running_.find(model); running != running_.end()) {
    return Joined{running->second};
  }
  if (platform::path_exists(destination)) return Present{};
  std::promise<Outcome> promise;
  running_.emplace(std::string(model), promise.get_future().share());
  return Lead(*this, std::string(model), std::move(promise));
}

void RunningDownloads::forget(const std::string& model) {
  std::lock_guard guard(mutex_);
  running_.erase(model);
}

}  // namespace quellvox::models
