#include "server/transcribe_async.h"

#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

#include "server/blocking_task.h"

namespace quellvox::server {
namespace {

// Transcriptions run one at a time behind the engine lock anyway, so one thread serves
// them all, queued in order. It also keeps ggml's OpenMP to a single team of workers:
// every further calling thread would bring a team of its own, and once those teams
// outnumber the cores OpenMP's workers stop spinning and sleep at every barrier,
// which slows each transcription by a fifth.
constexpr std::size_t kTranscriptionThreads = 1;

boost::asio::thread_pool& transcription_pool() {
  static boost::asio::thread_pool pool(kTranscriptionThreads);
  return pool;
}

}  // namespace

boost::asio::awaitable<Result<stt::TranscriptionResult>> transcribe_async(std::vector<float> samples,
                                                                          std::string language) {
  // A named job, not a temporary inside the co_await expression: g++ 12 destroys such
  // temporaries twice.
  std::function<Result<stt::TranscriptionResult>()> job = [samples = std::move(samples),
                                                            language = std::move(language)] {
    return stt::transcribe(samples, language);
  };
  auto result = co_await async_run_blocking<stt::TranscriptionResult>(transcription_pool().get_executor(),
                                                                       std::move(job), boost::asio::use_awaitable);
  co_return result;
}

}  // namespace quellvox::server
