/*
 * Checks list_models inside a TempHome: what it creates on the first call, how the active model is
 * read from the config file, and which catalogue entries count as downloaded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "models/model_catalog.h"
#include "models/model_listing.h"
#include "support/temp_home.h"

namespace quellvox::models {
namespace {

using ModelListing = quellvox::testing::TempHome;

// Names, in listing order, of the entries whose bool member named by flag is set.
std::vector<std::string> names_where(const std::vector<ModelInfo>& listing,
                                     bool ModelInfo::*flag) {
  std::vector<std::string> names;
  for (const ModelInfo& info : listing) {
    if (info.*flag) names.push_back(info.name);
  }
  return names;
}

// A config text with the given active_model and fixed values for the other keys.
std::string config_with_active(const std::string& active) {
  return "{\"port\":19800,\"active_model\":\"" + active +
         "\",\"hotkey\":\"h\",\"language\":\"ko\",\"auto_start\":false}";
}

// With nothing on disk the call creates the models folder and a config file whose active model
// reads back as small.
TEST_F(ModelListing, FirstCallCreatesConfigAndModelsFolderAndReportsSmallActive) {
  auto listing = list_models();
  ASSERT_TRUE(listing) << listing.message();
  EXPECT_TRUE(std::filesystem::is_directory(models_folder()));
  EXPECT_TRUE(std::filesystem::exists(config_file()));
  ASSERT_EQ(listing->size(), MODEL_CATALOG.size());
  for (std::size_t i = 0; i < MODEL_CATALOG.size(); ++i) {
    EXPECT_EQ((*listing)[i].name, MODEL_CATALOG[i].name);
    EXPECT_EQ((*listing)[i].description, MODEL_CATALOG[i].description);
  }
  EXPECT_EQ(names_where(*listing, &ModelInfo::active), std::vector<std::string>{"small"});
  EXPECT_TRUE(names_where(*listing, &ModelInfo::downloaded).empty());
}

// A known name is active. A name outside the catalogue, even one differing only in case, leaves
// none active. Text that is empty or not JSON falls back to base, not to the small of a fresh
// config.
TEST_F(ModelListing, ActiveModelComesFromTheFileWithItsOwnFallback) {
  struct Case {
    std::string config_text;
    std::vector<std::string> active;
  } cases[] = {
      {config_with_active("small-q5"), {"small-q5"}},
      {config_with_active("Small"), {}},
      {config_with_active("whisper-xl"), {}},
      {"not json", {"base"}},
      {"", {"base"}},
  };
  for (const Case& c : cases) {
    write_file(config_file(), c.config_text);
    auto listing = list_models();
    ASSERT_TRUE(listing) << listing.message();
    EXPECT_EQ(names_where(*listing, &ModelInfo::active), c.active) << c.config_text;
    EXPECT_EQ(read_file(config_file()), c.config_text) << "the listing must not rewrite the file";
  }
}

// Only exact final file names count, and a folder or an empty file under such a name counts too;
// .tmp files and misnamed files do not. The result keeps catalogue order.
TEST_F(ModelListing, DownloadedMeansTheFinalFileNameExists) {
  std::filesystem::create_directories(models_folder());
  write_file(models_folder() / "ggml-base.bin", "x");
  write_file(models_folder() / "ggml-medium.bin.tmp", "partial");
  write_file(models_folder() / "ggml-small-q5.bin", "wrong name");
  write_file(models_folder() / "ggml-medium-q5_0.bin", "");
  std::filesystem::create_directories(models_folder() / "ggml-tiny.bin");

  auto listing = list_models();
  ASSERT_TRUE(listing) << listing.message();
  EXPECT_EQ(names_where(*listing, &ModelInfo::downloaded),
            (std::vector<std::string>{"tiny", "base", "medium-q5"}));
}

TEST_F(ModelListing, FailsWhenTheModelsFolderCannotBeCreated) {
  // A file named models blocks the folder, and the system's EEXIST text with its number is
  // returned.
  write_file(data_folder() / "models", "a file in the way");
  auto listing = list_models();
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.message(), "File exists (os error 17)");
}

}  // namespace
}  // namespace quellvox::models
