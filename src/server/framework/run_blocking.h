#pragma once

#include <boost/asio/bind_executor.hpp>

#include <functional>
#include <utility>

#include "common/result.h"
#include "log/log.h"
#include "server/framework/blocking_task.h"
#include "server/framework/cors_policy.h"
#include "server/framework/http_reply.h"
#include "server/framework/router.h"
#include "server/framework/server_context.h"

namespace quellvox::server {

// Runs a route handler on the server's blocking pool and hands its answer to `on_reply`
// on `executor`, the connection's own, so that no network thread waits for a handler.
// A handler job that ended without an answer gets a bare 500.
template <class Executor, class OnReply>
void run_blocking(ServerContext& context, const Executor& executor, BlockingCall call, OnReply on_reply) {
  std::function<Result<HttpReply>()> job = [call = std::move(call)] { return Result<HttpReply>(call()); };
  async_run_blocking<HttpReply>(
      context.blocking, std::move(job),
      boost::asio::bind_executor(executor, [on_reply = std::move(on_reply)](Result<HttpReply> reply) mutable {
        if (reply) return on_reply(std::move(*reply));
        log::error(log::target::kServer, "Route handler failed: {}", reply.message());
        HttpReply failed;
        failed.status = 500;
        add_cors_headers(failed);
        on_reply(std::move(failed));
      }));
}

}  // namespace quellvox::server
