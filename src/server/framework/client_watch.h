#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace quellvox::server {

// Looks in on a connection while its client waits for blocking work, so that work for a
// client that has gone is dropped: one that has not started never runs and lets go of
// what it holds at once; a running one is asked to stop. A client that has gone must not
// keep a thread, a place in line, memory or a descriptor held for nobody.
//
// The work's completion token carries slot(); the connection calls stop() once the
// work has completed, and its thread is the only one that touches the watch.
class ClientWatch : public std::enable_shared_from_this<ClientWatch> {
 public:
  static constexpr std::chrono::milliseconds kInterval{250};

  // Asks `gone` on `executor` every interval until it says yes or stop() is called; on a
  // yes, drops the work, then runs `on_gone` if given.
  static std::shared_ptr<ClientWatch> start(boost::asio::any_io_executor executor, std::function<bool()> gone,
                                            std::function<void()> on_gone = {});

  ClientWatch(boost::asio::any_io_executor executor, std::function<bool()> gone, std::function<void()> on_gone);
  ClientWatch(const ClientWatch&) = delete;
  ClientWatch& operator=(const ClientWatch&) = delete;

  boost::asio::cancellation_slot slot() { return signal_.slot(); }
  // Whether the client was found gone; its work was dropped then.
  bool found_gone() const { return found_gone_; }
  // Ends the watch: `gone` is not asked again.
  void stop();

 private:
  void look_in_later();

  boost::asio::steady_timer timer_;
  std::function<bool()> gone_;
  std::function<void()> on_gone_;
  boost::asio::cancellation_signal signal_;
  bool found_gone_ = false;
  bool stopped_ = false;
};

}  // namespace quellvox::server
