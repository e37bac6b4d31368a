/*
 * Checks OpenFolder, which opens a folder once and then answers has() for names in it. The fixture
 * makes a private folder holding a file, a subfolder, a link to the file and a link to nothing,
 * removed again after each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/open_folder.h"

namespace quellvox::platform {
namespace {

namespace fs = std::filesystem;

class OpenFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/open-folder-XXXXXX";
    // mkdtemp fills in the Xs in place; a failed ASSERT in SetUp stops the test before the body
    // runs.
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
    std::ofstream(root_ / "file") << "x";
    fs::create_directory(root_ / "folder");
    fs::create_symlink(root_ / "file", root_ / "link-to-file");
    fs::create_symlink(root_ / "gone", root_ / "dangling-link");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(OpenFolderTest, AnswersForEachEntryAsAStatusQueryThatFollowsLinks) {
  const struct {
    std::string name;
    bool there;
  } cases[] = {
      {"file", true},           {"folder", true},     {"link-to-file", true}, {"dangling-link", false},
      {"absent", false},        {"", false},          {"folder/..", true},    {std::string(5000, 'a'), false},
  };
  const OpenFolder folder(root_);
  // Only the first 40 characters are shown so the 5000-character name stays readable.
  for (const auto& entry : cases) EXPECT_EQ(folder.has(entry.name), entry.there) << entry.name.substr(0, 40);
}

TEST_F(OpenFolderTest, AFolderThatDoesNotOpenHasNothing) {
  // A missing path and a regular file both fail to open as folders, and then nothing is there, not
  // even ".".
  for (const fs::path& path : {root_ / "absent", root_ / "file"}) {
    const OpenFolder folder(path);
    EXPECT_FALSE(folder.has("file")) << path;
    EXPECT_FALSE(folder.has(".")) << path;
  }
}

// has() checks each time, so a file made or removed after construction is seen.
TEST_F(OpenFolderTest, AnswersAfreshOnEveryQuestion) {
  const OpenFolder folder(root_);
  EXPECT_FALSE(folder.has("later"));
  std::ofstream(root_ / "later") << "x";
  EXPECT_TRUE(folder.has("later"));
  fs::remove(root_ / "later");
  EXPECT_FALSE(folder.has("later"));
}

}  // namespace
}  // namespace quellvox::platform
