#include "server/websocket/transcribe_async.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <utility>

#include "server/framework/blocking_task.h"

namespace quellvox::server {

boost::asio::awaitable<Result<stt::TranscriptionResult>> transcribe_async(BlockingPool& lane, Utterance utterance,
                                                                          std::string language,
                                                                          boost::asio::cancellation_slot drop) {
  // A named job, not a temporary inside the co_await expression: g++ 12 destroys such
  // temporaries twice. The utterance is shared, as the pool's jobs are copyable.
  BlockingWork<stt::TranscriptionResult> job = [utterance = std::make_shared<const Utterance>(std::move(utterance)),
                                                language = std::move(language)](std::stop_token) {
    return stt::transcribe(utterance->samples, language);
  };
  auto result = co_await async_run_blocking<stt::TranscriptionResult>(
      lane, std::move(job), boost::asio::bind_cancellation_slot(drop, boost::asio::use_awaitable));
  co_return result;
}

}  // namespace quellvox::server
