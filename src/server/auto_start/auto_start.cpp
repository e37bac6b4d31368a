#include "server/auto_start/auto_start.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "common/utf8.h"
#include "config/app_config.h"
#include "config/config_store.h"
#include "config/folder_tree.h"
#include "log/log.h"
#include "platform/current_exe.h"
#include "platform/known_folders.h"
#include "platform/os_error.h"
#include "platform/replace_file.h"
#include "server/auto_start/autostart_entry.h"

namespace quellvox::server {
namespace {

constexpr const char* kEntryFileName = "com.quellvox.desktop.desktop";

Result<std::filesystem::path> autostart_entry_path() {
  auto folder = platform::user_config_folder();
  if (!folder) return Error{"Could not determine config directory"};
  return *folder / "autostart" / kEntryFileName;
}

// Writes a new entry in place of any entry there.
Status write_entry(const std::filesystem::path& entry, const std::string& program) {
  const std::optional<std::string> text = autostart_entry_text(program);
  if (!text) return Error{"the executable path holds a control character, which a desktop entry cannot carry"};
  if (Status made = config::create_folder_tree(entry.parent_path()); !made) return made;
  return platform::replace_file(entry, *text);
}

// Like the registry's delete of a value, the removal of an entry that is not there fails.
Status remove_entry(const std::filesystem::path& entry) {
  if (::unlink(entry.c_str()) != 0) return Error{platform::os_error_text(errno)};
  return {};
}

}  // namespace

void set_auto_start(bool enable) {
  const Result<platform::ExecutablePath> exe = platform::current_exe_path();
  if (!exe) {
    log::error(log::target::kServer, "Failed to get current exe path: {}", exe.message());
    return;
  }
  // An entry naming the removed file could start nothing at the next log-in.
  if (enable && exe->removed) {
    log::warn(log::target::kServer, "Auto-start not enabled: the running executable was removed from {}",
              exe->path.string());
    return;
  }
  // A path that is not valid UTF-8 is registered as the empty text.
  const std::string program = utf8::is_valid(exe->path.native()) ? exe->path.native() : std::string();

  const Result<std::filesystem::path> entry = autostart_entry_path();
  const Status changed = !entry ? Status(entry.error()) : enable ? write_entry(*entry, program) : remove_entry(*entry);
  if (!changed) {
    log::warn(log::target::kServer, "Auto-start registry command failed: {}", changed.message());
    return;
  }
  log::info(log::target::kServer, "Auto-start {}: {}", enable ? "enabled" : "disabled", program);
}

void sync_auto_start() {
  Result<config::AppConfig> loaded = config::load_config();
  const config::AppConfig settings = loaded ? std::move(loaded).value() : config::default_app_config();
  if (settings.auto_start) set_auto_start(true);
}

}  // namespace quellvox::server
