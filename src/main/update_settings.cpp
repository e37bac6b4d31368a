/*
 * Reads the updater plugin's endpoints and public key from the context's plugin settings, and
 * turns each lookup failure into an Error.
 */
#include "main/update_settings.h"

namespace quellvox::app {

Result<UpdateSettings> update_settings(const app_context::AppContext& context) {
  const auto entry = context.plugin_settings.find("updater");
  if (entry == context.plugin_settings.end()) {
    return Error{"failed to initialize plugin `updater`: no settings for it"};
  }
  try {
    return UpdateSettings{entry->second.at("endpoints").get<std::vector<std::string>>(),
                          entry->second.at("pubkey").get<std::string>()};
  } catch (const nlohmann::json::exception& failure) {
    return Error{std::string("failed to initialize plugin `updater`: ") + failure.what()};
  }
}

}  // namespace quellvox::app
