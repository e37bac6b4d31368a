#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace quellvox::testing {

// The fixtures generated into the build tree: random-weight models that differ only in
// their seed, and espeak-ng speech as 16 kHz mono float samples.
std::filesystem::path fixture_path(std::string_view file);
inline std::filesystem::path model_a() { return fixture_path("test-model-a.bin"); }
inline std::filesystem::path model_b() { return fixture_path("test-model-b.bin"); }
std::vector<float> read_samples(std::string_view file);

}  // namespace quellvox::testing
