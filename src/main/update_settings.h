#pragma once

#include <string>
#include <vector>

#include "app_context.h"
#include "common/result.h"

namespace quellvox::app {

// The update facility's settings from the context's "updater" plugin entry. The program
// registers the facility with them and never asks it for an update.
struct UpdateSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

// Fails when the entry is missing or not an object with "endpoints" (texts) and "pubkey".
Result<UpdateSettings> update_settings(const app_context::AppContext& context);

}  // namespace quellvox::app
