#pragma once

#include <cstdint>
#include <span>

namespace quellvox::bench {

// The resident size of the running program `pid` idle before and idle after a series of
// WebSocket sessions on 127.0.0.1:port, each one utterance of `samples`, with the end to
// "final" latency of every utterance; printed.
bool measure_idle_memory(std::uint16_t port, int pid, std::span<const float> samples);

// The time that giving the freed memory back takes right after a transcription, and what
// it gives back, and how much it slows the transcription after it, in this process; printed.
bool measure_memory_return(std::span<const float> samples);

}  // namespace quellvox::bench
