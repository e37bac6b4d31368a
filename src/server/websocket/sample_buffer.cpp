#include "server/websocket/sample_buffer.h"

#include <algorithm>
#include <utility>

#include "server/websocket/f32_samples.h"

namespace quellvox::server {

SampleBuffer::Appended SampleBuffer::append(std::span<const std::uint8_t> payload) {
  const std::vector<float> decoded = decode_f32_samples(payload);
  std::vector<float>& samples = utterance_.samples;
  const std::size_t needed = samples.size() + decoded.size();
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
  samples.insert(samples.end(), decoded.begin(), decoded.end());
  return Appended::Yes;
}

Utterance SampleBuffer::take() { return std::exchange(utterance_, {}); }

}  // namespace quellvox::server
