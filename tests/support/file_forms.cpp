/*
 * Places a file in one of the FileForm shapes so that a test can let the program rewrite it, then
 * checks that the rewrite kept the shape. place_file makes the content, links and second names,
 * and records in a PlacedFile what must hold afterwards. expect_rewritten then compares the folder
 * listings, link texts, mode, owner, link count and contents against that record. The folders must
 * hold nothing else that is not a folder, since any extra entry fails the check.
 */
#include "support/file_forms.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace quellvox::testing {
namespace {

namespace fs = std::filesystem;

// A user and group that a privileged test can give a file to.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// The chmod after writing sets the exact mode; the file is created under the umask, which would
// otherwise narrow it.
void write_content(const fs::path& path, const std::string& content, mode_t mode) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  EXPECT_EQ(::chmod(path.c_str(), mode), 0);
}

// The link text is recorded as written, relative or absolute, so the check can tell a repointed
// link, or one replaced by a plain file.
void link(PlacedFile& placed, const fs::path& path, const fs::path& text) {
  fs::create_directories(path.parent_path());
  fs::create_symlink(text, path);
  placed.links[path] = text;
}

// The umask can only be read by setting it, so it is put straight back. Under umask 022 this gives
// 0666 & ~022 = 0644, the mode a newly created file gets.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Everything in the folder but folders.
std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    // is_directory follows links, so the is_symlink test keeps a link that points to a folder in
    // the list.
    if (!entry.is_directory() || entry.is_symlink()) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

// PrintTo uses this so that gtest shows parameters by their enum names; a value outside the enum
// prints "?".
const char* form_name(FileForm form) {
  switch (form) {
    case FileForm::Mode0600: return "Mode0600";
    case FileForm::AbsoluteLink: return "AbsoluteLink";
    case FileForm::RelativeLink: return "RelativeLink";
    case FileForm::LinkChain: return "LinkChain";
    case FileForm::DanglingLink: return "DanglingLink";
    case FileForm::HardLink: return "HardLink";
    case FileForm::OtherOwner: return "OtherOwner";
  }
  return "?";
}

PlacedFile place_file(FileForm form, const fs::path& at, const fs::path& elsewhere, const std::string& content) {
  PlacedFile placed;
  placed.at = at;
  placed.file = at;
  // Both folders are made and checked even for forms that leave `elsewhere` empty, so a stray file
  // there still fails the check.
  placed.folders = {at.parent_path(), elsewhere};
  placed.mode = 0640;
  placed.owner = ::geteuid();
  placed.group = ::getegid();
  fs::create_directories(at.parent_path());
  fs::create_directories(elsewhere);
  // `at` relative to its own folder: "../<elsewhere's path from there>".
  const fs::path from_at = fs::relative(elsewhere, at.parent_path());

  switch (form) {
    case FileForm::Mode0600:
      placed.mode = 0600;
      write_content(at, content, placed.mode);
      break;
    case FileForm::AbsoluteLink:
      placed.file = elsewhere / "target";
      write_content(placed.file, content, placed.mode);
      link(placed, at, placed.file);
      break;
    case FileForm::RelativeLink:
      placed.file = elsewhere / "target";
      placed.mode = 0600;
      write_content(placed.file, content, placed.mode);
      // from_at makes the link text relative: at = /t/a/f with elsewhere = /t/b gives
      // "../b/target".
      link(placed, at, from_at / "target");
      break;
    case FileForm::LinkChain:
      placed.file = elsewhere / "target";
      write_content(placed.file, content, placed.mode);
      // In the chain, `at` points relatively to "middle", and "middle" points to the target by its
      // absolute path.
      link(placed, elsewhere / "middle", placed.file);
      link(placed, at, from_at / "middle");
      break;
    case FileForm::DanglingLink:
      placed.file = elsewhere / "target";
      // The target does not exist yet, so the mode expected once the program makes it is the
      // default for a new file.
      placed.mode = new_file_mode();
      link(placed, at, from_at / "target");
      break;
    case FileForm::HardLink:
      placed.mode = 0600;
      write_content(at, content, placed.mode);
      // The file gets a second name, so names ends with two entries and st_nlink must stay 2.
      fs::create_hard_link(at, elsewhere / "second-name");
      placed.names.push_back(elsewhere / "second-name");
      break;
    case FileForm::OtherOwner:
      write_content(at, content, placed.mode);
      // Only root may give a file away; otherwise this form stays a plain 0640 file of the test's
      // own user.
      if (::geteuid() == 0) {
        placed.owner = kNobody;
        placed.group = kNoGroup;
        EXPECT_EQ(::chown(at.c_str(), placed.owner, placed.group), 0);
      }
      break;
  }
  // The content's path always goes in last, so names holds one entry, or two for HardLink.
  placed.names.push_back(placed.file);
  return placed;
}

void expect_rewritten(const PlacedFile& placed, const std::string& content) {
  std::vector<fs::path> expected;
  for (const fs::path& name : placed.names) expected.push_back(name);
  // symlink_status does not follow the link, so a link replaced by a regular file shows up here.
  for (const auto& [link, text] : placed.links) {
    expected.push_back(link);
    std::error_code error;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link, error))) << link << " is no longer a link";
    EXPECT_EQ(fs::read_symlink(link, error), text) << link;
  }
  // `at` is added only when no name or link already covers it, as for a dangling link's target
  // path.
  if (std::find(expected.begin(), expected.end(), placed.at) == expected.end()) expected.push_back(placed.at);
  for (const fs::path& folder : placed.folders) {
    std::vector<fs::path> wanted;
    for (const fs::path& path : expected) {
      if (path.parent_path() == folder) wanted.push_back(path);
    }
    std::sort(wanted.begin(), wanted.end());
    // Sorting and removing duplicates match the sorted listing from entries(), so a path listed
    // twice is expected once.
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // A temporary file left behind in any involved folder makes the two lists differ.
    EXPECT_EQ(entries(folder), wanted) << "no other file is left in " << folder;
  }

  struct stat first {};
  // stat follows links, so placed.file is the real content; without it the fields below mean
  // nothing, hence ASSERT.
  ASSERT_EQ(::stat(placed.file.c_str(), &first), 0) << placed.file;
  EXPECT_TRUE(S_ISREG(first.st_mode)) << placed.file;
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  EXPECT_EQ(first.st_mode & 07777, placed.mode) << placed.file;
  EXPECT_EQ(first.st_uid, placed.owner) << placed.file;
  EXPECT_EQ(first.st_gid, placed.group) << placed.file;
  // A rewrite that replaced one name by a new file would lower the count below the number of
  // names.
  EXPECT_EQ(first.st_nlink, placed.names.size()) << placed.file;
  for (const fs::path& name : placed.names) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), content) << name;
    struct stat same {};
    ASSERT_EQ(::stat(name.c_str(), &same), 0) << name;
    // Every name must still lead to the first name's inode, not merely show the same text.
    EXPECT_EQ(same.st_ino, first.st_ino) << name << " is a name of the same file";
  }
}

}  // namespace quellvox::testing
