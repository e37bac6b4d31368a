#pragma once

#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"

namespace quellvox::models {

// The downloads that run in this process, at most one per model, so that a second
// request for a model in flight waits for the first instead of writing the same file.
class RunningDownloads {
 public:
  using Outcome = Result<std::filesystem::path>;

  // The request whose download runs: it must report how that download ended.
  class Lead {
   public:
    Lead(RunningDownloads& owner, std::string model, std::promise<Outcome> promise);
    Lead(Lead&& other) noexcept;
    Lead& operator=(Lead&&) = delete;
    ~Lead();

    // Publishes the outcome to every request that joined, and ends the record.
    void finish(const Outcome& outcome);

   private:
    RunningDownloads* owner_;
    std::string model_;
    std::promise<Outcome> promise_;
    bool finished_ = false;
  };
  // A request that found the model's download running: the outcome it waits for.
  struct Joined {
    std::shared_future<Outcome> outcome;
  };
  // A request that found the model's file in place.
  struct Present {};

  using Admission = std::variant<Lead, Joined, Present>;

  // Under one lock, so a download that ends in between is seen either running or done:
  // join the running download of `model`, else report `destination` present, else
  // record a new download that the caller runs.
  Admission admit(std::string_view model, const std::filesystem::path& destination);

 private:
  void forget(const std::string& model);

  std::mutex mutex_;
  std::map<std::string, std::shared_future<Outcome>, std::less<>> running_;
};

// The record of this process's downloads.
extern RunningDownloads RUNNING_DOWNLOADS;

}  // namespace quellvox::models
