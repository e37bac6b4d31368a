#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace quellvox::testing {

// The forms in which a file that the program rewrites whole may stand at its path.
enum class FileForm {
  Mode0600,      // a plain file only its owner may read
  AbsoluteLink,  // a symbolic link to a file elsewhere, by its absolute path
  RelativeLink,  // a symbolic link to a file elsewhere, relative to the link's folder
  LinkChain,     // a relative link to an absolute link to a file elsewhere
  DanglingLink,  // a symbolic link to a file that does not exist yet
  HardLink,      // a second name of a file that also has a name elsewhere
  OtherOwner,    // a plain file that belongs to another user and group (when the test may do that)
};

const char* form_name(FileForm form);
inline void PrintTo(FileForm form, std::ostream* out) { *out << form_name(form); }

// A file placed in one of those forms, with what must hold after it is rewritten.
struct PlacedFile {
  std::filesystem::path at;                                   // the path the program writes
  std::filesystem::path file;                                 // where the content lives
  std::vector<std::filesystem::path> names;                   // every name of that content
  std::map<std::filesystem::path, std::filesystem::path> links;  // each link and its text
  std::vector<std::filesystem::path> folders;                 // the folders involved
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

// Places `content` at `at` in `form`; a linked file or second name goes in `elsewhere`.
PlacedFile place_file(FileForm form, const std::filesystem::path& at, const std::filesystem::path& elsewhere,
                      const std::string& content);

// Checks that the placed file was rewritten to `content`: every name shows it, every
// link still stands with its text, the mode and owner are kept, and no other file (a
// temporary one) is left in the folders involved; folders in them are not looked at.
void expect_rewritten(const PlacedFile& placed, const std::string& content);

}  // namespace quellvox::testing
