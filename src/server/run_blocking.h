#pragma once

#include <boost/asio/post.hpp>

#include <utility>

#include "server/http_reply.h"
#include "server/router.h"
#include "server/server_context.h"

namespace quellvox::server {

// Runs a route handler on the server's blocking pool and hands its answer to `on_reply`
// on `executor`, the connection's own, so that no network thread waits for a handler.
template <class Executor, class OnReply>
void run_blocking(ServerContext& context, Executor executor, BlockingCall call, OnReply on_reply) {
  context.blocking.post([executor = std::move(executor), call = std::move(call),
                                       on_reply = std::move(on_reply)]() mutable {
    HttpReply reply = call();
    boost::asio::post(executor, [on_reply = std::move(on_reply), reply = std::move(reply)]() mutable {
      on_reply(std::move(reply));
    });
  });
}

}  // namespace quellvox::server
