// Serves the settings page over loopback HTTP exactly as the desktop shell's web view
// receives it: the same bytes, content type and Content-Security-Policy header. It
// listens on a free port of 127.0.0.1, prints the page's URL on its first line of
// output and serves until its standard input closes.
#include <iostream>
#include <string>

#include "app_context.h"
#include "support/loopback_file_server.h"

int main() {
  using namespace quellvox;
  const app_context::AppContext context = app_context::generated_context(app_context::embedded_assets());
  const Result<app_context::ServedAsset> served = app_context::serve_asset(context, "index.html");
  if (!served) {
    std::cerr << served.message() << std::endl;
    return 1;
  }
  const app_context::ServedAsset& page = *served;
  quellvox::testing::PlannedReply reply;
  reply.headers = {{"Content-Type", page.content_type}, {"Content-Security-Policy", page.content_security_policy}};
  reply.body = page.body;
  reply.piece_size = 65536;

  quellvox::testing::LoopbackFileServer server;
  server.plan("/", reply);
  server.plan("/index.html", reply);
  std::cout << server.url("/index.html") << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
