#include "server/websocket/sample_buffer.h"

#include <algorithm>
#include <utility>

#include "server/websocket/f32_samples.h"

namespace quellvox::server {

bool SampleBuffer::append(std::span<const std::uint8_t> payload) {
  const std::vector<float> decoded = decode_f32_samples(payload);
  const std::size_t needed = samples_.size() + decoded.size();
  if (needed > max_samples_) return false;
  if (needed > samples_.capacity()) {
    // At least double, as a growing vector would, but never reserve past the bound.
    samples_.reserve(std::min(std::max(needed, 2 * samples_.capacity()), max_samples_));
  }
  samples_.insert(samples_.end(), decoded.begin(), decoded.end());
  return true;
}

std::vector<float> SampleBuffer::take() { return std::exchange(samples_, {}); }

}  // namespace quellvox::server
