#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/stt_client.h"

namespace quellvox::bench {

using Millis = std::chrono::duration<double, std::milli>;

// One GET on a fresh connection to 127.0.0.1:port, timed from the connect to the last
// byte of the answer; nothing when the request failed or the status was not 200.
std::optional<Millis> timed_get(std::uint16_t port, std::string_view target);

// Sends the samples to a "/stt" session in one-second frames, then {"type":"end"};
// returns the moment the "end" message was written.
std::chrono::steady_clock::time_point send_utterance(testing::SttClient& client, std::span<const float> samples);
// Reads messages until one of `type` (and `message`, when given) arrives and returns
// it; nothing when an error message or the end of the connection comes first.
std::optional<std::string> await_reply(testing::SttClient& client, std::string_view type,
                                       std::string_view message = {});

// One utterance on a session of its own, closed afterwards.
struct TimedFinal {
  Millis latency;     // from the "end" message to the "final" reply
  std::string reply;  // the "final" reply
};
// Nothing when no "final" came.
std::optional<TimedFinal> timed_utterance(std::uint16_t port, std::span<const float> samples);

}  // namespace quellvox::bench
