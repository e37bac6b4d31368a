/*
 * Builds the local server from the route table and logs its address. It then listens on the port
 * and, once that succeeds, runs on two to four network threads.
 */
#include "server/server.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <thread>

#include "log/log.h"
#include "server/framework/local_server.h"
#include "server/routes/route_table.h"

namespace quellvox::server {
namespace {

// hardware_concurrency returns 0 when unknown, which clamps to 2; on 16 cores this gives 4.
unsigned network_threads() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u); }

}  // namespace

void start_server(std::shared_ptr<config::AppState> state, std::uint16_t port) {
  LocalServer server(server_routes(), std::move(state));
  const std::string address = fmt::format("127.0.0.1:{}", port);
  // Logged before listen is tried, so this line appears even when listening then fails.
  log::info(log::target::kServer, "Local server listening on {}", address);
  if (Status listening = server.listen(port); !listening) {
    log::error(log::target::kApp, "Local server failed: {}", listening.message());
    return;
  }
  server.run(network_threads());
}

}  // namespace quellvox::server
