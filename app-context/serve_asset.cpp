#include <fmt/format.h>

#include "app_context.h"
#include "asset_paths.h"
#include "brotli_decompress.h"

namespace quellvox::app_context {

// A web view asks for "index.html" as the asset's name, or as the URI path "/index.html";
// the root ("" or "/") means the same page.
Result<ServedAsset> serve_asset(const AppContext& context, std::string_view path) {
  std::string_view name = path;
  if (name.starts_with('/')) {
    name.remove_prefix(1);
  }
  const auto found = name.empty() || name == "index.html" ? context.assets.assets.find(kSettingsPageAsset)
                                                          : context.assets.assets.end();
  if (found == context.assets.assets.end()) {
    return Error{fmt::format("asset not found: \"{}\"", path)};
  }
  Result<std::string> page = brotli_decompress(found->second);
  if (!page) {
    return std::move(page).error();
  }
  return ServedAsset{
      .content_type = "text/html",
      .body = std::move(page).value(),
      .content_security_policy = context.security_policy,
  };
}

}  // namespace quellvox::app_context
