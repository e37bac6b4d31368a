#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace quellvox::testing {

// Gives each test a fresh home and XDG data folder of its own, removed afterwards.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::filesystem::path& root() const { return root_; }
  // $XDG_DATA_HOME/quellvox/Quellvox Desktop/data, as the program computes it.
  std::filesystem::path data_folder() const;
  std::filesystem::path models_folder() const { return data_folder() / "models"; }
  std::filesystem::path config_file() const { return data_folder() / "config.json"; }

  // Copies `model` into the models folder under the catalogue file name `filename`.
  void install(const std::filesystem::path& model, std::string_view filename) const;

  static std::string read_file(const std::filesystem::path& path);
  static void write_file(const std::filesystem::path& path, const std::string& content);

 private:
  std::filesystem::path root_;
};

}  // namespace quellvox::testing
