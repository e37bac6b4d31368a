/*
 * Fixture helpers. They resolve paths under the build-time fixture folder, read raw float samples
 * whole, copy a model file into the per-test models folder, and set up plain log output once per
 * process.
 */
#include "stt_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <mutex>

#include "main/log_output.h"

namespace quellvox::testing {

std::filesystem::path fixture_path(std::string_view file) {
  return std::filesystem::path(QUELLVOX_FIXTURE_DIR) / file;
}

std::vector<float> read_samples(std::string_view file) {
  std::ifstream in(fixture_path(file), std::ios::binary | std::ios::ate);
  // Opening at the end makes tellg the file size. Bytes beyond the last whole float are dropped,
  // so 6402 bytes give 1600 samples.
  const auto bytes = static_cast<std::size_t>(in.tellg());
  std::vector<float> samples(bytes / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  return samples;
}

void ModelsFolder::install(const std::filesystem::path& model, std::string_view filename) const {
  std::filesystem::create_directories(models_folder());
  std::filesystem::copy_file(model, model_file(filename), std::filesystem::copy_options::overwrite_existing);
}

void install_plain_log_output() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The environment is set before install_log_output reads it. call_once keeps repeated SetUp
    // calls from installing the output twice.
    setenv("NO_COLOR", "1", 1);
    unsetenv("QUELLVOX_LOG");
    ASSERT_TRUE(log::install_log_output().ok());
  });
}

}  // namespace quellvox::testing
