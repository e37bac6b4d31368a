#include "server/transcribe_async.h"

#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

#include "server/blocking_task.h"

namespace quellvox::server {
namespace {

// Transcriptions run one at a time behind the engine lock; the other threads let
// further sessions wait their turn off the network threads.
constexpr std::size_t kTranscriptionThreads = 4;

boost::asio::thread_pool& transcription_pool() {
  static boost::asio::thread_pool pool(kTranscriptionThreads);
  return pool;
}

}  // namespace

boost::asio::awaitable<Result<stt::TranscriptionResult>> transcribe_async(std::vector<float> samples,
                                                                          std::string language) {
  co_return co_await async_run_blocking<stt::TranscriptionResult>(
      transcription_pool().get_executor(),
      [samples = std::move(samples), language = std::move(language)] { return stt::transcribe(samples, language); },
      boost::asio::use_awaitable);
}

}  // namespace quellvox::server
