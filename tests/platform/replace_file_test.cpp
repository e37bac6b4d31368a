/*
 * Runs replace_file over each FileForm set up by the support helpers, checking that what the path
 * leads to gets the new content while links, mode and owner stay. A second test gives it links
 * that resolve to nothing and expects a failure that leaves the folder as it was.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/replace_file.h"
#include "support/file_forms.h"
#include "support/temp_home.h"

namespace quellvox::platform {
namespace {

using testing::FileForm;

class ReplaceFile : public testing::TempHome, public ::testing::WithParamInterface<FileForm> {};

TEST_P(ReplaceFile, WritesTheFileThePathLeadsToAndKeepsItsLinksModeAndOwner) {
  // The old text is longer than the new one, so any bytes left past the new end would show.
  const testing::PlacedFile placed =
      testing::place_file(GetParam(), root() / "data" / "config.json", root() / "dotfiles", "old content, longer");
  const Status replaced = replace_file(placed.at, "new content");
  ASSERT_TRUE(replaced) << replaced.message();
  testing::expect_rewritten(placed, "new content");
}

INSTANTIATE_TEST_SUITE_P(Forms, ReplaceFile,
                         ::testing::Values(FileForm::Mode0600, FileForm::AbsoluteLink, FileForm::RelativeLink,
                                           FileForm::LinkChain, FileForm::DanglingLink, FileForm::HardLink,
                                           FileForm::OtherOwner),
                         [](const ::testing::TestParamInfo<FileForm>& info) { return testing::form_name(info.param); });

using ReplaceFileThroughABrokenLink = testing::TempHome;

TEST_F(ReplaceFileThroughABrokenLink, FailsAndChangesNothing) {
  namespace fs = std::filesystem;
  struct Case {
    const char* why;
    fs::path link_text;
    const char* message;
  };
  const Case cases[] = {
      {"a loop", "config.json", "Too many levels of symbolic links (os error 40)"},
      {"a folder that does not exist", "missing/config.json", "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    const fs::path at = root() / c.why / "config.json";
    fs::create_directories(at.parent_path());
    fs::create_symlink(c.link_text, at);
    const Status replaced = replace_file(at, "new content");
    ASSERT_FALSE(replaced) << c.why;
    EXPECT_EQ(replaced.message(), c.message) << c.why;
    // The link's text is unchanged after the failure.
    EXPECT_EQ(fs::read_symlink(at), c.link_text) << c.why;
    // One entry, the link itself: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(at.parent_path()), fs::directory_iterator()), 1) << c.why;
  }
}

}  // namespace
}  // namespace quellvox::platform
