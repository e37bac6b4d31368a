#pragma once

#include <string>

namespace quellvox::testing {

// The settings page as serve_asset() will answer it, until the application context
// library is built: dist/index.html read from the source tree, with a policy of the
// same eight directives and sources in their order.
struct ServedPage {
  std::string content_type;
  std::string body;
  std::string content_security_policy;
};

ServedPage standin_served_page();

}  // namespace quellvox::testing
