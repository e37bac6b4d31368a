/*
 * A gtest fixture that creates a unique temporary folder for each test and points HOME and
 * XDG_DATA_HOME at subfolders of it, then deletes the folder afterwards. The path helpers build on
 * root_, so they are only meaningful after SetUp has run.
 */
#include "support/temp_home.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace quellvox::testing {

void TempHome::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quellvox-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern becomes the created path. A failed ASSERT
  // returns from SetUp at once.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  std::filesystem::create_directories(root_ / "home");
  std::filesystem::create_directories(root_ / "xdg-data");
  // Overwrite is set to 1, so earlier values are replaced. The variables are process-wide and
  // TearDown does not restore them.
  setenv("HOME", (root_ / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root_ / "xdg-data").c_str(), 1);
}

void TempHome::TearDown() {
  std::error_code ignored;
  // Restore write rights a test may have taken away, so the folder can go.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Rights are added when an entry is visited, before increment descends into it, so a folder
    // that had lost read or execute rights can be walked in time. Errors are ignored so cleanup
    // goes as far as it can.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path TempHome::data_folder() const {
  return root_ / "xdg-data" / "quellvox" / "Quellvox Desktop" / "data";
}

void TempHome::install(const std::filesystem::path& model, std::string_view filename) const {
  // copy_file does not create parent folders, so the models folder is made first. An existing file
  // of the same name is replaced.
  std::filesystem::create_directories(models_folder());
  std::filesystem::copy_file(model, models_folder() / filename, std::filesystem::copy_options::overwrite_existing);
}

std::string TempHome::read_file(const std::filesystem::path& path) {
  // Binary mode keeps bytes unchanged. A file that cannot be opened yields an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void TempHome::write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  // trunc discards any old content, and the parent folders are created first.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace quellvox::testing
