#pragma once

#include <filesystem>
#include <optional>

namespace quellvox::platform {

// The per-user folder that roams with the user's profile: $XDG_DATA_HOME, or
// $HOME/.local/share when that variable is unset or not an absolute path.
// Nothing when no home folder can be determined.
std::optional<std::filesystem::path> roaming_app_data_folder();

// The per-user configuration folder: $XDG_CONFIG_HOME, or $HOME/.config when that
// variable is unset or not an absolute path. Nothing when no home folder can be determined.
std::optional<std::filesystem::path> user_config_folder();

// The per-user folder for machine-local data: the home folder ($HOME when it is
// absolute, otherwise the user database's entry). Nothing when neither gives one.
std::optional<std::filesystem::path> local_app_data_folder();

}  // namespace quellvox::platform
