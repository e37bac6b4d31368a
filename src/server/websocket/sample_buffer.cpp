#include "server/websocket/sample_buffer.h"

#include <algorithm>
#include <utility>

#include "server/websocket/f32_samples.h"

namespace quellvox::server {

SampleBuffer::Appended SampleBuffer::append(std::span<const std::uint8_t> payload) {
  std::vector<float>& samples = utterance_.samples;
  const std::size_t start = samples.size();
  const std::size_t needed = start + f32_sample_count(payload);
  if (needed > max_samples_) return Appended::PastUtteranceBound;
  if (needed > samples.capacity()) {
    // At least double, as a growing vector would, but never reserve past the bound, and
    // only what is needed when the budget has no room for more.
    std::size_t capacity = std::min(std::max(needed, 2 * samples.capacity()), max_samples_);
    if (!budget_.grow(utterance_.share, capacity * sizeof(float))) {
      capacity = needed;
      if (!budget_.grow(utterance_.share, capacity * sizeof(float))) return Appended::PastSessionsBudget;
    }
    samples.reserve(capacity);
  }
  samples.resize(needed);
  if (!decode_f32_samples(payload, std::span(samples).subspan(start))) all_finite_ = false;
  return Appended::Yes;
}

Utterance SampleBuffer::take() {
  all_finite_ = true;
  return std::exchange(utterance_, {});
}

}  // namespace quellvox::server
