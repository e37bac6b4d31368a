#pragma once

#include <string>
#include <vector>

#include "models/model_info.h"

namespace quellvox::server {

// {"models":[...]} for a listing, byte for byte as json_text writes the value of the
// listing's serialized models, without building that value: each catalogue model's
// object is written once per process for each of its four states (downloaded or not,
// active or not) and reused; a model that is none of those is written as it comes.
std::string model_listing_text(const std::vector<models::ModelInfo>& listing);

}  // namespace quellvox::server
