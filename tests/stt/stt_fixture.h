#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_home.h"

namespace quellvox::testing {

// The generated fixtures: two random-weight models that differ only in their seed,
// and espeak-ng speech as 16 kHz mono float samples.
std::filesystem::path fixture_path(std::string_view file);
inline std::filesystem::path model_a() { return fixture_path("test-model-a.bin"); }
inline std::filesystem::path model_b() { return fixture_path("test-model-b.bin"); }
std::vector<float> read_samples(std::string_view file);

// A fresh models folder per test, into which tests put model files.
class ModelsFolder : public TempHome {
 protected:
  // Copies `model` into the models folder under the catalogue file name.
  void install(const std::filesystem::path& model, std::string_view filename) const;
  std::filesystem::path model_file(std::string_view filename) const { return models_folder() / filename; }
};

// Sets up the program's log output once per process, without colour, so tests can
// capture its lines on standard output.
void install_plain_log_output();

}  // namespace quellvox::testing
