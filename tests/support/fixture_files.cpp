/*
 * Finds fixtures in the folder named by QUELLVOX_FIXTURE_DIR and reads a fixture's bytes as native
 * floats.
 */
#include "support/fixture_files.h"

#include <fstream>

namespace quellvox::testing {

std::filesystem::path fixture_path(std::string_view file) {
  return std::filesystem::path(QUELLVOX_FIXTURE_DIR) / file;
}

std::vector<float> read_samples(std::string_view file) {
  std::ifstream in(fixture_path(file), std::ios::binary | std::ios::ate);
  // The file is opened at its end, so tellg gives its size; trailing bytes shorter than a float
  // are dropped, so 10 bytes give 2 samples.
  const auto bytes = static_cast<std::size_t>(in.tellg());
  std::vector<float> samples(bytes / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  return samples;
}

}  // namespace quellvox::testing
