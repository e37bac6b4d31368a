#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "config/app_state.h"
#include "platform/return_free_memory.h"
#include "server/framework/blocking_pool.h"
#include "server/framework/route.h"
#include "server/framework/router.h"

namespace quellvox::server {

// Route handlers may each wait long on a lock, a file or a child process: the pool starts
// a thread for every one that finds the others busy, up to this bound, so a route that
// takes no lock never waits behind routes that wait for one.
constexpr std::size_t kMaxHandlerThreads = 512;
// A handler thread idle this long ends.
constexpr std::chrono::seconds kHandlerThreadIdleTime{10};

// Transcriptions run one at a time behind the engine lock anyway, so one thread serves
// them all, queued in order, and it stays for the life of the server. It also keeps
// ggml's OpenMP to a single team of workers: every further calling thread would bring a
// team of its own, and once those teams outnumber the cores OpenMP's workers stop
// spinning and sleep at every barrier, which slows each transcription by a fifth.
constexpr std::size_t kTranscriptionThreads = 1;
// A transcription frees a model's worth of decoding state and the utterance's samples,
// spread over the heaps of the lane, the network threads and whisper.cpp's own threads.
// The C library would keep all of it for the life of the process, so the lane gives it
// back to the system whenever it runs out of transcriptions; one waiting right behind
// runs first and reuses it.

// What every connection of one server shares: the router, the application state, the
// pool that runs blocking route handlers away from the network threads, and the lane
// that runs transcriptions.
struct ServerContext {
  ServerContext(const RouteTable& routes, std::shared_ptr<config::AppState> app_state)
      : router(routes, app_state),
        state(std::move(app_state)),
        blocking(kMaxHandlerThreads, kHandlerThreadIdleTime, "route-handler"),
        transcriptions(kTranscriptionThreads, std::nullopt, "transcription", platform::return_free_memory) {}

  Router router;
  std::shared_ptr<config::AppState> state;
  BlockingPool blocking;
  BlockingPool transcriptions;
};

}  // namespace quellvox::server
