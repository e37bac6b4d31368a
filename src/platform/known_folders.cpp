/*
 * Resolves per-user folders from XDG variables, then HOME, then the user database; an environment
 * value counts only when absolute, and each lookup gives nothing when no home is found.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quellvox::platform {
namespace {

std::optional<std::filesystem::path> absolute_env_path(const char* name) {
  const char* value = std::getenv(name);
  // An empty or relative value is ignored, so XDG_CONFIG_HOME=conf falls through to the default.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_folder() {
  if (auto home = absolute_env_path("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may give -1 when there is no fixed bound; 16384 bytes is used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A failed call, no matching entry, or a missing or non-absolute home directory all give
  // nothing.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> local_app_data_folder() { return home_folder(); }

std::optional<std::filesystem::path> roaming_app_data_folder() {
  if (auto data_home = absolute_env_path("XDG_DATA_HOME")) return data_home;
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::optional<std::filesystem::path> user_config_folder() {
  if (auto config_home = absolute_env_path("XDG_CONFIG_HOME")) return config_home;
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".config";
}

}  // namespace quellvox::platform
