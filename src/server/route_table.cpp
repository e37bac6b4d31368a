#include "server/route_table.h"

namespace quellvox::server {

RouteTable server_routes() {
  return {
      {"GET", "/stt", SttSocket{}},
      {"GET", "/stt/batch", SttSocket{}},
  };
}

}  // namespace quellvox::server
