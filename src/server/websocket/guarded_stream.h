#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/peer_state.h"
#include "server/websocket/client_frame_guard.h"
#include "server/websocket/frame_fault_error.h"

namespace quellvox::server {

// The transport under a server-side WebSocket: passes through what the client sends
// while a ClientFrameGuard approves of it, and ends reading with the guard's fault as
// the error once it does not. The bytes that came in behind the upgrade request, read
// by the HTTP session along with it, are served first and pass the guard the same way.
// Writes pass through unchanged.
template <class NextLayer>
class GuardedStream {
 public:
  using executor_type = typename NextLayer::executor_type;

  explicit GuardedStream(NextLayer next, boost::beast::flat_buffer received = {})
      : next_(std::move(next)), received_(std::move(received)) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  NextLayer& next_layer() noexcept { return next_; }
  const NextLayer& next_layer() const noexcept { return next_; }
  const ClientFrameGuard& guard() const noexcept { return guard_; }

  // How far client_closing() looks into what waits on the connection: one read's worth.
  static constexpr std::size_t kLookahead = 131072;

  // Whether the client has begun to close: its close frame has come in, or waits unread
  // within the first kLookahead bytes on the connection, behind the rest of the frame
  // being read and whole frames, such as audio for a next utterance. Reads nothing: a
  // copy of the guard goes over the waiting bytes.
  bool client_closing() {
    if (guard_.fault() != FrameFault::None) return guard_.fault() == FrameFault::ClientClose;
    ClientFrameGuard ahead = guard_;
    ahead.scan({static_cast<const std::uint8_t*>(received_.data().data()), received_.size()});
    const std::vector<std::uint8_t> waiting = platform::peek_waiting(next_.socket().native_handle(), kLookahead);
    ahead.scan(waiting);
    return ahead.fault() == FrameFault::ClientClose;
  }

  template <class MutableBuffers, class ReadToken>
  auto async_read_some(const MutableBuffers& buffers, ReadToken&& token) {
    return boost::asio::async_compose<ReadToken, void(boost::system::error_code, std::size_t)>(
        ReadOp<MutableBuffers>{*this, buffers}, token, next_);
  }

  template <class ConstBuffers, class WriteToken>
  auto async_write_some(const ConstBuffers& buffers, WriteToken&& token) {
    return next_.async_write_some(buffers, std::forward<WriteToken>(token));
  }

 private:
  template <class MutableBuffers>
  struct ReadOp {
    enum class Step { Start, Received, Reading, Refusing };

    GuardedStream& stream;
    MutableBuffers buffers;
    Step step = Step::Start;
    std::size_t taken = 0;  // from the bytes received before the hand-over

    template <class Self>
    void operator()(Self& self, boost::system::error_code error = {}, std::size_t size = 0) {
      switch (step) {
        case Step::Start:
          // Completing in this call would run the caller's handler inside its own call.
          if (stream.guard_.fault() != FrameFault::None) {
            step = Step::Refusing;
            return boost::asio::post(std::move(self));
          }
          if (stream.received_.size() > 0) {
            taken = boost::asio::buffer_copy(buffers, stream.received_.data());
            stream.received_.consume(taken);
            step = Step::Received;
            return boost::asio::post(std::move(self));
          }
          step = Step::Reading;
          return stream.next_.async_read_some(buffers, std::move(self));
        case Step::Refusing:
          return self.complete(make_error_code(stream.guard_.fault()), 0);
        case Step::Received:
          return pass(self, {}, taken);
        case Step::Reading:
          return pass(self, error, size);
      }
    }

    template <class Self>
    void pass(Self& self, boost::system::error_code error, std::size_t size) {
      const std::size_t passed = stream.scan(buffers, size);
      if (passed == 0 && size > 0) return self.complete(make_error_code(stream.guard_.fault()), 0);
      self.complete(error, passed);
    }
  };

  // Runs the first `size` bytes of `buffers` through the guard; returns how many pass.
  template <class MutableBuffers>
  std::size_t scan(const MutableBuffers& buffers, std::size_t size) {
    std::size_t passed = 0;
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers) && size > 0;
         ++it) {
      const boost::asio::mutable_buffer buffer = *it;
      const std::size_t chunk = std::min(buffer.size(), size);
      const std::size_t ok = guard_.scan({static_cast<const std::uint8_t*>(buffer.data()), chunk});
      passed += ok;
      size -= chunk;
      if (ok < chunk) break;
    }
    return passed;
  }

  NextLayer next_;
  boost::beast::flat_buffer received_;
  ClientFrameGuard guard_;
};

// The closing handshake's teardown is the transport's own.
template <class NextLayer>
void teardown(boost::beast::role_type role, GuardedStream<NextLayer>& stream, boost::system::error_code& error) {
  using boost::beast::websocket::teardown;
  teardown(role, stream.next_layer(), error);
}

template <class NextLayer, class TeardownHandler>
void async_teardown(boost::beast::role_type role, GuardedStream<NextLayer>& stream, TeardownHandler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace quellvox::server
