#pragma once

#include <cstdint>
#include <span>

namespace quellvox::bench {

// The time from "end" to "final" on WebSocket "/stt" against stt::transcribe in this
// process on the same samples and the same model, interleaved, medians printed.
bool measure_stt_overhead(std::uint16_t port, std::span<const float> samples);

// GET "/models" latencies in rounds of concurrent requests while the server works
// through a long transcription; percentiles printed.
bool measure_busy_latency(std::uint16_t port, std::span<const float> samples);

}  // namespace quellvox::bench
