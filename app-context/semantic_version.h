#pragma once

#include <string_view>

#include "app_context.h"
#include "common/result.h"

namespace quellvox::app_context {

// Reads a version in the Semantic Versioning 2.0.0 form: MAJOR.MINOR.PATCH, then an
// optional "-" pre-release and an optional "+" build part.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace quellvox::app_context
