#include "server/websocket/transcribe_async.h"

#include <boost/asio/use_awaitable.hpp>

#include <utility>

#include "server/framework/blocking_task.h"

namespace quellvox::server {

boost::asio::awaitable<Result<stt::TranscriptionResult>> transcribe_async(BlockingPool& lane,
                                                                          std::vector<float> samples,
                                                                          std::string language) {
  // A named job, not a temporary inside the co_await expression: g++ 12 destroys such
  // temporaries twice.
  std::function<Result<stt::TranscriptionResult>()> job = [samples = std::move(samples),
                                                            language = std::move(language)] {
    return stt::transcribe(samples, language);
  };
  auto result =
      co_await async_run_blocking<stt::TranscriptionResult>(lane, std::move(job), boost::asio::use_awaitable);
  co_return result;
}

}  // namespace quellvox::server
