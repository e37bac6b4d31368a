/*
 * Builds the Content Security Policy from a fixed table of directives whose hosts come from the
 * build settings. Each directive becomes "name source source ...", and the directives are joined
 * with "; " in table order.
 */
#include "security_policy.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "build_settings.h"

namespace quellvox::app_context {
namespace {

struct Directive {
  std::string_view name;
  std::vector<std::string> sources;
};

}  // namespace

std::string security_policy() {
  using namespace build_settings;
  // Both forms are listed because a "*." wildcard matches subdomains but not the bare domain
  // itself.
  const std::string site = fmt::format("https://{}", kWebDomain);
  const std::string subdomains = fmt::format("https://*.{}", kWebDomain);
  // The settings page reaches the local server at its default port only.
  const std::vector<Directive> directives = {
      {"default-src", {"'self'", site, subdomains}},
      {"script-src", {"'self'", "'unsafe-inline'", "'unsafe-eval'", site, subdomains}},
      {"style-src",
       {"'self'", "'unsafe-inline'", site, subdomains, fmt::format("https://{}", kFontStylesheetHost)}},
      {"connect-src",
       {"'self'", site, subdomains, "http://localhost:19800", "ws://localhost:19800",
        fmt::format("wss://{}", kWebDomain)}},
      {"img-src",
       {"'self'", "data:", "blob:", site, subdomains, fmt::format("https://*.{}", kUserContentImageHost)}},
      {"font-src", {"'self'", fmt::format("https://{}", kFontFileHost), site}},
      {"media-src", {"'self'", "blob:", site}},
      {"frame-src", {"'self'", site}},
  };
  std::vector<std::string> written;
  for (const Directive& directive : directives) {
    written.push_back(fmt::format("{} {}", directive.name, fmt::join(directive.sources, " ")));
  }
  // The join leaves no trailing semicolon.
  return fmt::format("{}", fmt::join(written, "; "));
}

}  // namespace quellvox::app_context
