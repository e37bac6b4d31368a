#pragma once

#include <atomic>
#include <cstdint>

namespace quellvox::server {

// The bytes of audio that the sessions of the process may hold together, their
// utterances waiting for a transcription included: each session's own bound keeps one
// client from taking the memory, this one keeps many from taking it together.
class SampleBudget {
 public:
  explicit SampleBudget(std::uint64_t limit_bytes) : limit_(limit_bytes) {}
  SampleBudget(const SampleBudget&) = delete;
  SampleBudget& operator=(const SampleBudget&) = delete;

  // What one holder has of the budget; it goes back when the share goes.
  class Share {
   public:
    Share() = default;
    Share(Share&& other) noexcept;
    Share& operator=(Share&& other) noexcept;
    ~Share();

    std::uint64_t bytes() const { return bytes_; }

   private:
    friend class SampleBudget;
    void give_back();

    SampleBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
  };

  // Makes `share` `bytes` large. False, and nothing changed, when the budget has not
  // that much left.
  bool grow(Share& share, std::uint64_t bytes);

  std::uint64_t limit_bytes() const { return limit_; }

 private:
  const std::uint64_t limit_;
  std::atomic<std::uint64_t> used_{0};
};

// The budget of the process's sessions: half of the memory the process may take (the
// machine's, or its control group's limit when that is lower).
SampleBudget& session_sample_budget();

}  // namespace quellvox::server
