/*
 * Benchmark helpers for loading raw float samples and taking nearest-rank percentiles.
 */
#include "bench_data.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace quellvox::bench {

std::vector<float> read_samples(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // The count comes from the end position; trailing bytes too few for a whole float are dropped.
  std::vector<float> samples(static_cast<std::size_t>(in.tellg()) / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  return samples;
}

double percentile(std::vector<double> values, double p) {
  std::ranges::sort(values);
  // With 50 values, p=99 gives rank ceil(49.5)=50, the largest value, and p=1 gives rank 1, the
  // smallest.
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

}  // namespace quellvox::bench
