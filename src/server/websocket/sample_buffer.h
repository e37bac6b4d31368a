#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quellvox::server {

// The audio of the utterance a session is receiving.
class SampleBuffer {
 public:
  // One hour of 16 kHz audio (57,600,000 samples, 230.4 MB of floats). Long recordings
  // fit; a client that streams without ever ending its utterance cannot take the
  // process's memory with it.
  static constexpr std::size_t kMaxSamples = 16000 * 60 * 60;

  explicit SampleBuffer(std::size_t max_samples = kMaxSamples) : max_samples_(max_samples) {}

  // Appends the samples of one binary frame. Returns false, and appends nothing, when
  // they would take the buffer past its bound.
  bool append(std::span<const std::uint8_t> payload);

  bool empty() const { return samples_.empty(); }

  // The whole utterance; the buffer is left empty, its storage handed over.
  std::vector<float> take();

 private:
  std::size_t max_samples_;
  std::vector<float> samples_;
};

}  // namespace quellvox::server
