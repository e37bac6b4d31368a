/*
 * Keeps the process-wide set of models being downloaded; claim adds a name under the mutex and
 * returns a Claim whose destructor removes it again.
 */
#include "models/running_downloads.h"

#include <utility>

namespace quellvox::models {

RunningDownloads RUNNING_DOWNLOADS;

RunningDownloads::Claim::Claim(RunningDownloads& owner, std::string model)
    : owner_(&owner), model_(std::move(model)) {}

RunningDownloads::Claim::Claim(Claim&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), model_(std::move(other.model_)) {}

RunningDownloads::Claim::~Claim() {
  if (owner_ != nullptr) owner_->release(model_);
}

std::optional<RunningDownloads::Claim> RunningDownloads::claim(std::string_view model) {
  std::lock_guard guard(mutex_);
  if (!running_.emplace(model).second) return std::nullopt;
  return Claim(*this, std::string(model));
}

void RunningDownloads::release(const std::string& model) {
  std::lock_guard guard(mutex_);
  running_.erase(model);
}

}  // namespace quellvox::models
