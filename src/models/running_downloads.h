#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quellvox::models {

// The models whose download runs in this process, so that no two downloads of one model
// write the same file. A request for a model in flight is turned away at once: it costs
// nothing while the first download runs.
class RunningDownloads {
 public:
  // The right to run the one download of a model; the model counts as downloading until
  // the claim goes. Only the record makes claims, so that no other claim's end can erase
  // the one it holds.
  class Claim {
   public:
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&&) = delete;
    ~Claim();

   private:
    friend class RunningDownloads;
    Claim(RunningDownloads& owner, std::string model);

    RunningDownloads* owner_;
    std::string model_;
  };

  // A claim on `model`, or nothing while another one is held.
  std::optional<Claim> claim(std::string_view model);

 private:
  void release(const std::string& model);

  std::mutex mutex_;
  std::set<std::string, std::less<>> running_;
};

// The record of this process's downloads.
extern RunningDownloads RUNNING_DOWNLOADS;

}  // namespace quellvox::models
