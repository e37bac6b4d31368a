/*
 * Locates the program's data folder and loads or saves config.json in it. load_config reads and
 * parses the file, or writes the defaults when the file cannot be reached. save_config creates the
 * folder first and writes the whole text through replace_file.
 */
#include "config/config_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "common/utf8.h"
#include "config/app_config_json.h"
#include "config/folder_tree.h"
#include "platform/known_folders.h"
#include "platform/os_error.h"
#include "platform/regular_file.h"
#include "platform/replace_file.h"

namespace quellvox::config {
namespace {

constexpr const char* kConfigFileName = "config.json";

Error os_error(int error_number) { return Error{platform::os_error_text(error_number)}; }

Result<std::filesystem::path> config_file() {
  auto folder = data_dir();
  if (!folder) return folder.error();
  return *folder / kConfigFileName;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  Result<platform::RegularFile> file = platform::RegularFile::open(path);
  if (!file) return std::move(file).error();
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file->descriptor(), buffer, sizeof buffer);
    // A read cut short by a signal is retried; any other error ends the read, and a read of zero
    // bytes marks the end of the file.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return os_error(errno);
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

}  // namespace

Result<std::filesystem::path> data_dir() {
  auto local = platform::local_app_data_folder();
  auto roaming = platform::roaming_app_data_folder();
  // Both system folders must be found, but the path is built under the roaming one.
  if (!local || !roaming) return Error{"Could not determine data directory"};
  return *roaming / "quellvox" / "Quellvox Desktop" / "data";
}

Result<std::filesystem::path> models_dir() {
  auto folder = data_dir();
  if (!folder) return folder.error();
  std::filesystem::path models = *folder / "models";
  // create_folder_tree runs on every call, so a successful result names a folder that exists.
  if (Status made = create_folder_tree(models); !made) return made.error();
  return models;
}

Result<AppConfig> load_config() {
  auto path = config_file();
  if (!path) return path.error();

  struct stat info {};
  // Any stat failure, not just a missing file, takes this path; if saving the defaults fails, that
  // error is returned instead.
  if (::stat(path->c_str(), &info) != 0) {
    // Absent or out of reach: start from the defaults and write them.
    AppConfig defaults = default_app_config();
    if (Status saved = save_config(defaults); !saved) return saved.error();
    return defaults;
  }

  auto text = read_whole_file(*path);
  if (!text) return text.error();
  // Invalid UTF-8 is refused before the parser sees the text.
  if (!utf8::is_valid(*text)) return Error{"stream did not contain valid UTF-8"};
  return deserialize_app_config(*text);
}

Status save_config(const AppConfig& config) {
  auto path = config_file();
  if (!path) return path.error();
  if (Status made = create_folder_tree(path->parent_path()); !made) return made;
  return platform::replace_file(*path, write_config_text(config));
}

}  // namespace quellvox::config
