/*
 * Checks that when the allocator behind BasicMessageBuffer throws bad_alloc, a Beast WebSocket
 * read fails with buffer_overflow instead of throwing out of io.run. read_one_message connects two
 * in-memory test streams and queues one masked binary frame on the server side. It accepts a
 * prepared upgrade request, reads the message into a buffer backed by ScarceAllocator, and returns
 * the read's error code.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <cstddef>
#include <new>
#include <optional>
#include <string>

#include "server/websocket/client_frames.h"
#include "server/websocket/message_buffer.h"

namespace quellvox::server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

// An allocator whose memory runs out at `limit` bytes in one piece.
template <class T>
struct ScarceAllocator {
  using value_type = T;
  // The largest single allocation allowed, in bytes. The total across allocations is not tracked.
  std::size_t limit;

  explicit ScarceAllocator(std::size_t bytes) : limit(bytes) {}
  template <class U>
  ScarceAllocator(const ScarceAllocator<U>& other) : limit(other.limit) {}

  T* allocate(std::size_t n) {
    // The check is on n * sizeof(T), so a request fails only when it asks for more than limit in
    // one piece.
    if (n * sizeof(T) > limit) throw std::bad_alloc();
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
  // Allocators compare equal when their limits match, and every one frees through std::allocator.
  template <class U>
  bool operator==(const ScarceAllocator<U>& other) const { return limit == other.limit; }
};

// Reads one message of `message_size` bytes, as the server side of a WebSocket, into a
// message buffer whose memory runs out at `memory` bytes. The read's error, or nothing.
std::optional<beast::error_code> read_one_message(std::size_t message_size, std::size_t memory) {
  boost::asio::io_context io;
  beast::test::stream server_side(io);
  beast::test::stream client_side(io);
  server_side.connect(client_side);
  // The false argument turns off permessage-deflate support, so the frame is read as plain
  // payload.
  websocket::stream<beast::test::stream, false> socket(std::move(server_side));
  // A 64 MiB limit is far above the 1 MiB message, so only the allocator can make the read fail.
  socket.read_message_max(64 * 1024 * 1024);

  http::request<http::empty_body> upgrade{http::verb::get, "/stt", 11};
  upgrade.set(http::field::host, "127.0.0.1");
  upgrade.set(http::field::connection, "upgrade");
  upgrade.set(http::field::upgrade, "websocket");
  upgrade.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  upgrade.set(http::field::sec_websocket_version, "13");
  const test::Bytes frame = test::Frame(0x2, std::string(message_size, 'x')).bytes();
  // The frame is queued before the handshake, so the read after accept finds it waiting.
  socket.next_layer().append({reinterpret_cast<const char*>(frame.data()), frame.size()});

  BasicMessageBuffer<ScarceAllocator<char>> message{ScarceAllocator<char>(memory)};
  std::optional<beast::error_code> outcome;
  // Accepting from a request object skips reading an HTTP request off the stream.
  socket.async_accept(upgrade, [&](beast::error_code accepted) {
    if (accepted) {
      outcome.emplace(accepted);
      return;
    }
    socket.async_read(message, [&](beast::error_code read, std::size_t size) {
      outcome.emplace(read);
      if (!read) {
        EXPECT_EQ(size, message_size);
      }
    });
  });
  io.run();  // a bad_alloc from the buffer would leave here
  return outcome;
}

TEST(MessageBuffer, AMessageThatFindsNoMemoryFailsItsReadInsteadOfThrowing) {
  constexpr std::size_t kMessage = 1024 * 1024;
  // 4 MiB of room holds the 1 MiB message, but 256 KiB cannot.
  EXPECT_EQ(read_one_message(kMessage, 4 * kMessage), beast::error_code()) << "room enough: the message is read";
  const std::optional<beast::error_code> starved = read_one_message(kMessage, kMessage / 4);
  ASSERT_TRUE(starved.has_value());
  EXPECT_EQ(*starved, websocket::error::buffer_overflow);
}

}  // namespace
}  // namespace quellvox::server
