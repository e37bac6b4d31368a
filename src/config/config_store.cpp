#include "config/config_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common/utf8.h"
#include "config/app_config_json.h"
#include "config/folder_tree.h"
#include "platform/known_folders.h"
#include "platform/os_error.h"
#include "platform/write_all.h"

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
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  std::string content;
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(fd);
      return os_error(error);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

// A file name in the data folder that no other save, in this process or
// another, is using at the same time.
std::filesystem::path temporary_name(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  return target.parent_path() /
         fmt::format(".{}.{}-{}.tmp", target.filename().string(), ::getpid(), counter.fetch_add(1));
}

// Writes the text to a new file beside the target and renames it over the
// target, so the target always holds either its old or its new content whole.
Status replace_file(const std::filesystem::path& target, std::string_view text) {
  std::filesystem::path temporary;
  int fd = -1;
  do {
    temporary = temporary_name(target);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EEXIST);
  if (fd < 0) return os_error(errno);

  int error = platform::write_all(fd, text);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return Error{platform::write_failure_text(error)};
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> data_dir() {
  auto local = platform::local_app_data_folder();
  auto roaming = platform::roaming_app_data_folder();
  if (!local || !roaming) return Error{"Could not determine data directory"};
  return *roaming / "quellvox" / "Quellvox Desktop" / "data";
}

Result<std::filesystem::path> models_dir() {
  auto folder = data_dir();
  if (!folder) return folder.error();
  std::filesystem::path models = *folder / "models";
  if (Status made = create_folder_tree(models); !made) return made.error();
  return models;
}

Result<AppConfig> load_config() {
  auto path = config_file();
  if (!path) return path.error();

  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) {
    // Absent or out of reach: start from the defaults and write them.
    AppConfig defaults = default_app_config();
    if (Status saved = save_config(defaults); !saved) return saved.error();
    return defaults;
  }

  auto text = read_whole_file(*path);
  if (!text) return text.error();
  if (!utf8::is_valid(*text)) return Error{"stream did not contain valid UTF-8"};
  return deserialize_app_config(*text);
}

Status save_config(const AppConfig& config) {
  auto path = config_file();
  if (!path) return path.error();
  if (Status made = create_folder_tree(path->parent_path()); !made) return made;
  return replace_file(*path, write_config_text(config));
}

}  // namespace quellvox::config
