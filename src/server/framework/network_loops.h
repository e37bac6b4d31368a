#pragma once

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace quellvox::server {

// The server's network threads, each with an event loop of its own. A connection is
// given to one loop and stays there, so its reads, writes, timers and handler answers
// all run on one thread: nothing about a connection crosses threads except the hand-over
// to the blocking pool and back, and no thread wakes another for a network event.
class NetworkLoops {
 public:
  NetworkLoops();
  NetworkLoops(const NetworkLoops&) = delete;
  NetworkLoops& operator=(const NetworkLoops&) = delete;

  // The loop that exists from the start: the listener's.
  boost::asio::io_context& first();
  // The loop for the next connection, each in turn. Only the first loop's thread asks,
  // once run() has started the others.
  boost::asio::io_context& next();

  // Runs `threads` loops (at least one), each on a thread of its own, the calling one
  // running the first, until stop().
  void run(unsigned threads);
  // Makes run() return, whether it has started or not; safe from any thread.
  void stop();

 private:
  std::mutex mutex_;  // guards loops_ and stopped_ against a stop() from another thread
  std::vector<std::unique_ptr<boost::asio::io_context>> loops_;
  bool stopped_ = false;
  std::size_t turn_ = 0;
};

}  // namespace quellvox::server
