#pragma once

#include <memory>

#include "config/app_state.h"
#include "server/blocking_pool.h"
#include "server/route.h"
#include "server/router.h"

namespace quellvox::server {

// What every connection of one server shares: the router, the application state and
// the pool that runs the blocking route handlers, away from the network threads.
struct ServerContext {
  ServerContext(const RouteTable& routes, std::shared_ptr<config::AppState> app_state, std::size_t blocking_threads)
      : router(routes, app_state), state(std::move(app_state)), blocking(blocking_threads) {}

  Router router;
  std::shared_ptr<config::AppState> state;
  BlockingPool blocking;
};

}  // namespace quellvox::server
