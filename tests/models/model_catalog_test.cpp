/*
 * Checks the model catalogue and the two functions over it. Names must be unique and each file
 * name must follow from the name and category. find_model must match names byte for byte, and
 * serialize_model_info must emit sorted keys with unescaped UTF-8.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "models/model_catalog.h"
#include "models/model_info.h"

namespace quellvox::models {
namespace {

TEST(ModelCatalog, FileNamesFollowTheRepositoryNaming) {
  std::set<std::string_view> names;
  for (const ModelEntry& entry : MODEL_CATALOG) {
    EXPECT_TRUE(names.insert(entry.name).second) << "duplicate name " << entry.name;
    const bool quantized = entry.category == "quantized";
    // For example, "tiny" in category basic gives ggml-tiny.bin, and "small-q5" as quantized gives
    // ggml-small-q5_0.bin.
    const std::string expected =
        "ggml-" + std::string(entry.name) + (quantized ? "_0" : "") + ".bin";
    EXPECT_EQ(entry.filename, expected);
  }
  // The escaped bytes are compared as raw bytes with the entry's text, so the encoding must match
  // exactly.
  EXPECT_EQ(MODEL_CATALOG[2].description, "추천 \xE2\x80\x94 속도/정확도 균형");
}

TEST(ModelCatalog, LookupIsExactByteComparison) {
  struct Case {
    std::string_view name;
    std::string_view filename;
  } cases[] = {
      {"small-q5", "ggml-small-q5_0.bin"}, {"large-v3-turbo", "ggml-large-v3-turbo.bin"},
      {"Small", ""}, {"small ", ""}, {"", ""}, {"ggml-small.bin", ""},
  };
  // An empty filename marks a name that must miss: other case, a trailing space, the empty name
  // and a file name all fail.
  for (const Case& c : cases) {
    const ModelEntry* entry = find_model(c.name);
    if (c.filename.empty()) {
      EXPECT_EQ(entry, nullptr) << c.name;
    } else {
      ASSERT_NE(entry, nullptr) << c.name;
      EXPECT_EQ(entry->filename, c.filename);
    }
  }
}

TEST(ModelInfoJson, WritesTheEightKeysSortedWithRawUtf8) {
  const ModelEntry& tiny = MODEL_CATALOG[0];
  ModelInfo info{std::string(tiny.name), std::string(tiny.filename), tiny.size_mb, false, false,
                 std::string(tiny.category), tiny.gpu_recommended, std::string(tiny.description)};
  // nlohmann::json's default object keeps its keys sorted, and dump() leaves non-ASCII text
  // unescaped, so the string is byte-exact.
  EXPECT_EQ(serialize_model_info(info).dump(),
            R"({"active":false,"category":"basic","description":"가장 빠름, 정확도 낮음",)"
            R"("downloaded":false,"filename":"ggml-tiny.bin","gpu_recommended":false,)"
            R"("name":"tiny","size_mb":75})");
}

}  // namespace
}  // namespace quellvox::models
