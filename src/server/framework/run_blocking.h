#pragma once

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <functional>
#include <memory>
#include <stop_token>
#include <utility>

#include "common/result.h"
#include "log/log.h"
#include "server/framework/blocking_task.h"
#include "server/framework/client_watch.h"
#include "server/framework/cors_policy.h"
#include "server/framework/http_reply.h"
#include "server/framework/router.h"
#include "server/framework/server_context.h"

namespace quellvox::server {

// Runs a route handler on the server's blocking pool and hands its answer to `on_reply`
// on `executor`, the connection's own, so that no network thread waits for a handler.
// `watch` looks in on the client meanwhile: once it has gone, a handler that has not
// started is dropped and a running one is asked to stop, and `on_reply` gets an
// unanswered reply. A handler job that ended without an answer gets a bare 500.
template <class Executor, class OnReply>
void run_blocking(ServerContext& context, const Executor& executor, BlockingCall call,
                  std::shared_ptr<ClientWatch> watch, OnReply on_reply) {
  BlockingWork<HttpReply> job = [call = std::move(call)](std::stop_token stop) {
    return Result<HttpReply>(call(std::move(stop)));
  };
  auto slot = watch->slot();
  async_run_blocking<HttpReply>(
      context.blocking, std::move(job),
      boost::asio::bind_cancellation_slot(
          slot, boost::asio::bind_executor(executor, [watch = std::move(watch), on_reply = std::move(on_reply)](
                                                         Result<HttpReply> reply) mutable {
            watch->stop();
            if (watch->found_gone()) {
              HttpReply none;
              none.unanswered = true;
              return on_reply(std::move(none));
            }
            if (reply) return on_reply(std::move(*reply));
            log::error(log::target::kServer, "Route handler failed: {}", reply.message());
            HttpReply failed;
            failed.status = 500;
            add_cors_headers(failed);
            on_reply(std::move(failed));
          })));
}

}  // namespace quellvox::server
