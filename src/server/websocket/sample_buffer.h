#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "server/websocket/sample_budget.h"

namespace quellvox::server {

// One utterance's audio, with the share of the sessions' budget that it holds until it goes.
struct Utterance {
  std::vector<float> samples;
  SampleBudget::Share share;
};

// The audio of the utterance a session is receiving. Its storage counts against the
// sessions' budget.
class SampleBuffer {
 public:
  // One hour of 16 kHz audio (57,600,000 samples, 230.4 MB of floats). Long recordings
  // fit; a client that streams without ever ending its utterance cannot take the
  // process's memory with it.
  static constexpr std::size_t kMaxSamples = 16000 * 60 * 60;

  enum class Appended { Yes, PastUtteranceBound, PastSessionsBudget };

  explicit SampleBuffer(SampleBudget& budget, std::size_t max_samples = kMaxSamples)
      : budget_(budget), max_samples_(max_samples) {}

  // Appends the samples of one binary frame; appends nothing when they would take the
  // utterance past its bound or the sessions past their budget.
  Appended append(std::span<const std::uint8_t> payload);

  bool empty() const { return utterance_.samples.empty(); }
  // Whether every sample appended since the last take() is a finite number: one NaN or
  // infinity says the client sends another format than 32-bit floats.
  bool all_finite() const { return all_finite_; }

  // The whole utterance; the buffer is left empty, its storage handed over.
  Utterance take();

 private:
  SampleBudget& budget_;
  std::size_t max_samples_;
  Utterance utterance_;
  bool all_finite_ = true;
};

}  // namespace quellvox::server
