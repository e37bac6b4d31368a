#pragma once

#include "server/framework/route.h"

namespace quellvox::server {

// Every route of the local server, in registration order. A route is added here as
// one row with its method, path and handler; a path that has no row answers 404.
RouteTable server_routes();

}  // namespace quellvox::server
