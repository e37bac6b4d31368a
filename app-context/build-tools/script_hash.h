#pragma once

#include <string>
#include <string_view>

namespace quellvox::app_context {

// The Content-Security-Policy hash source of an inline script: "'sha256-" + the
// standard base64 of the script text's SHA-256 digest + "'", 53 characters.
std::string script_hash_source(std::string_view script);

}  // namespace quellvox::app_context
