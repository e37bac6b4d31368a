#pragma once

#include <vector>

#include "common/result.h"
#include "models/model_info.h"

namespace quellvox::models {

// Every catalogue model with whether its file is present and whether config.json
// names it active. Fails only when the models folder cannot be had.
Result<std::vector<ModelInfo>> list_models();

}  // namespace quellvox::models
