#pragma once

#include <string_view>

namespace quellvox::app_context {

// The settings page's key in the asset tables; the leading "/" is part of it.
inline constexpr std::string_view kSettingsPageAsset = "/index.html";

}  // namespace quellvox::app_context
