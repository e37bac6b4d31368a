/*
 * Builds the settings page as it is served: the bytes of the file named by QUELLVOX_PAGE_FILE,
 * with the type text/html and a fixed Content-Security-Policy of eight directives.
 */
#include "standin_served_page.h"

#include <fstream>
#include <sstream>

namespace quellvox::testing {

ServedPage standin_served_page() {
  // Read in binary mode so the body keeps the file's exact bytes; if the file cannot be read, the
  // body comes out empty.
  std::ifstream in(QUELLVOX_PAGE_FILE, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  return ServedPage{
      .content_type = "text/html",
      .body = body.str(),
      .content_security_policy =
          "default-src 'self' https://quellvox.example https://*.quellvox.example; "
          "script-src 'self' 'unsafe-inline' 'unsafe-eval' https://quellvox.example https://*.quellvox.example; "
          "style-src 'self' 'unsafe-inline' https://quellvox.example https://*.quellvox.example "
          "https://fonts.example.com; "
          "connect-src 'self' https://quellvox.example https://*.quellvox.example http://localhost:19800 "
          "ws://localhost:19800 wss://quellvox.example; "
          "img-src 'self' data: blob: https://quellvox.example https://*.quellvox.example "
          "https://*.usercontent.example.com; "
          "font-src 'self' https://fonts.example.net https://quellvox.example; "
          "media-src 'self' blob: https://quellvox.example; "
          "frame-src 'self' https://quellvox.example",
  };
}

}  // namespace quellvox::testing
