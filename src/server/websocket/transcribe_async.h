#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <string>

#include "common/result.h"
#include "server/framework/blocking_pool.h"
#include "server/websocket/sample_buffer.h"
#include "stt/transcription.h"

namespace quellvox::server {

// Transcribes on `lane`, the server's transcription lane, and resumes the calling
// coroutine on its own executor afterwards. Returns `transcribe`'s result or error
// unchanged, or a "spawn_blocking join error: ..." error when the job ended without one.
// A cancellation through `drop` before the transcription starts drops it: it never runs,
// and the utterance's audio goes at once. A transcription that has started runs to its end.
boost::asio::awaitable<Result<stt::TranscriptionResult>> transcribe_async(BlockingPool& lane, Utterance utterance,
                                                                          std::string language,
                                                                          boost::asio::cancellation_slot drop);

}  // namespace quellvox::server
