/*
 * Converts a byte count into a whole percentage of the declared total.
 */
#include "models/download_progress.h"

#include <algorithm>
#include <limits>

namespace quellvox::models {

std::uint32_t download_percentage(std::uint64_t downloaded, std::uint64_t total) {
  const double percent = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
  constexpr double kLargest = std::numeric_limits<std::uint32_t>::max();
  // The clamp keeps the cast in range; more bytes than declared still give more than 100, as 150
  // of 100 gives 150.
  return static_cast<std::uint32_t>(std::clamp(percent, 0.0, kLargest));
}

}  // namespace quellvox::models
