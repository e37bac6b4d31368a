#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "common/result.h"
#include "server/framework/blocking_pool.h"
#include "stt/transcription.h"

namespace quellvox::server {

// Transcribes on `lane`, the server's transcription lane, and resumes the calling
// coroutine on its own executor afterwards. Returns `transcribe`'s result or error
// unchanged, or a "spawn_blocking join error: ..." error when the job ended without one.
boost::asio::awaitable<Result<stt::TranscriptionResult>> transcribe_async(BlockingPool& lane,
                                                                          std::vector<float> samples,
                                                                          std::string language);

}  // namespace quellvox::server
