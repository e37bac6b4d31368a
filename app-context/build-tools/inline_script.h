#pragma once

#include <string_view>

#include "common/result.h"

namespace quellvox::app_context {

// The exact text between the page's one <script ...> start tag and its </script> end
// tag (tag names in any case). A page without a script element, or with more than one,
// is an error.
Result<std::string_view> inline_script(std::string_view page);

}  // namespace quellvox::app_context
