#pragma once

#include <filesystem>
#include <vector>

namespace quellvox::bench {

// Raw 16 kHz mono little-endian float32 samples from a file.
std::vector<float> read_samples(const std::filesystem::path& path);

// The nearest-rank percentile (0 < p <= 100) of `values`, which must not be empty.
double percentile(std::vector<double> values, double p);

}  // namespace quellvox::bench
