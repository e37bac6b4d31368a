#pragma once

#include <vector>

#include "common/result.h"
#include "models/model_catalog.h"
#include "models/model_info.h"

namespace quellvox::models {

// A catalogue row as the listing shows it, with its file's presence and whether it is
// the active model.
ModelInfo listed_model(const ModelEntry& entry, bool downloaded, bool active);

// Every catalogue model with whether its file is present and whether config.json
// names it active. Fails only when the models folder cannot be had.
Result<std::vector<ModelInfo>> list_models();

}  // namespace quellvox::models
