#pragma once

#include <cstdint>
#include <memory>

#include "common/result.h"
#include "config/app_state.h"
#include "server/framework/route.h"

namespace quellvox::server {

// The loopback HTTP/1.1 and HTTP/2 server for one route table: it listens on
// 127.0.0.1 only and runs route handlers on a blocking pool of its own, so that
// handlers that wait never hold up the listener or other connections.
class LocalServer {
 public:
  LocalServer(const RouteTable& routes, std::shared_ptr<config::AppState> state);
  ~LocalServer();  // stops serving and joins every thread
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Binds 127.0.0.1:port (0 picks a free port) and starts listening.
  Status listen(std::uint16_t port);
  // The bound port, once listen() succeeded.
  std::uint16_t port() const;

  // Serves on `threads` network threads, the calling one included, until stop(); each
  // connection is served on one of them from its first byte to its last.
  void run(unsigned threads);
  // Makes run() return; connections are dropped without draining.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quellvox::server
