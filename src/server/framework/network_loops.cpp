#include "server/framework/network_loops.h"

#include <boost/asio/executor_work_guard.hpp>

#include <thread>

#include "platform/spawn_thread.h"

namespace quellvox::server {
namespace {

// One thread runs each loop, so a loop can skip the locking that threads sharing it would need.
constexpr int kThreadsPerLoop = 1;

}  // namespace

NetworkLoops::NetworkLoops() { loops_.push_back(std::make_unique<boost::asio::io_context>(kThreadsPerLoop)); }

boost::asio::io_context& NetworkLoops::first() { return *loops_.front(); }

boost::asio::io_context& NetworkLoops::next() {
  boost::asio::io_context& loop = *loops_[turn_];
  turn_ = (turn_ + 1) % loops_.size();
  return loop;
}

void NetworkLoops::run(unsigned threads) {
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::vector<WorkGuard> idle_loops_keep_running;
  {
    std::lock_guard lock(mutex_);
    while (loops_.size() < threads) {
      loops_.push_back(std::make_unique<boost::asio::io_context>(kThreadsPerLoop));
      if (stopped_) loops_.back()->stop();
    }
    for (auto& loop : loops_) idle_loops_keep_running.push_back(boost::asio::make_work_guard(*loop));
  }
  std::vector<std::jthread> workers;
  for (std::size_t i = 1; i < loops_.size(); ++i) {
    workers.push_back(platform::spawn_thread<std::jthread>([loop = loops_[i].get()] { loop->run(); }));
  }
  first().run();
  // Whatever ended the first loop ends the others, so that their threads can be joined.
  stop();
}

void NetworkLoops::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  for (auto& loop : loops_) loop->stop();
}

}  // namespace quellvox::server
