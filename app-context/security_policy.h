#pragma once

#include <string>

namespace quellvox::app_context {

// The Content Security Policy of every page the program serves, from this build's hosts.
std::string security_policy();

}  // namespace quellvox::app_context
