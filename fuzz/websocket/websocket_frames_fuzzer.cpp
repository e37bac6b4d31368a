// Feeds arbitrary bytes, as a client's side of an upgraded connection, to the session's
// WebSocket stack: the frame guard under the protocol layer, then the session's own
// handling of each message. Beyond memory errors it traps when the protocol layer finds
// a violation the guard let through, or writes anything but pongs: either would mean a
// faulty client gets a close frame or an error of the layer's making.
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/websocket/frame_fault_error.h"
#include "server/websocket/guarded_stream.h"
#include "server/websocket/message_buffer.h"
#include "server/websocket/sample_buffer.h"
#include "server/websocket/client_message.h"

namespace {

// Stops the run with a message that says which property broke.
void require(bool condition, const char* property) {
  if (condition) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using quellvox::server::GuardedStream;
using WebSocket = websocket::stream<GuardedStream<beast::test::stream>, false>;

struct Session {
  WebSocket socket;
  quellvox::server::MessageBuffer message{};
  quellvox::server::SampleBudget budget{std::uint64_t{1} << 20};
  quellvox::server::SampleBuffer samples{budget, 1 << 16};
  bool ended = false;

  void read() {
    socket.async_read(message, [this](beast::error_code error, std::size_t size) { on_read(error, size); });
  }

  void on_read(beast::error_code error, std::size_t size) {
    if (error) {
      // The guard stops the stream, or the input simply ends.
      require(quellvox::server::is_frame_fault(error) || error == boost::asio::error::eof,
              "the protocol layer found nothing the guard let through");
      ended = true;
      return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(message.data().data());
    if (socket.got_binary()) {
      if (samples.append({bytes, size}) != quellvox::server::SampleBuffer::Appended::Yes) samples.take();
    } else {
      const auto parsed = quellvox::server::parse_client_message({reinterpret_cast<const char*>(bytes), size});
      if (std::holds_alternative<quellvox::server::EndMessage>(parsed)) samples.take();
    }
    message.clear();
    read();
  }
};

// Every frame the server wrote after its 101 answer must be a pong.
void check_only_pongs(std::string_view out) {
  const auto head_end = out.find("\r\n\r\n");
  require(head_end != std::string_view::npos, "the handshake was answered");
  out.remove_prefix(head_end + 4);
  while (!out.empty()) {
    require(out.size() >= 2 && static_cast<std::uint8_t>(out[0]) == 0x8A, "the server wrote only pongs");
    const std::size_t length = static_cast<std::uint8_t>(out[1]) & 0x7F;
    require(length <= 125 && out.size() >= 2 + length, "the server wrote only pongs");
    out.remove_prefix(2 + length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  boost::asio::io_context io;
  beast::test::stream transport(io);
  beast::test::stream client(io);
  transport.connect(client);

  Session session{WebSocket(GuardedStream<beast::test::stream>(std::move(transport)))};
  session.socket.read_message_max(quellvox::server::ClientFrameGuard::kMaxMessagePayload);
  http::request<http::empty_body> upgrade{http::verb::get, "/stt", 11};
  upgrade.set(http::field::host, "127.0.0.1");
  upgrade.set(http::field::connection, "upgrade");
  upgrade.set(http::field::upgrade, "websocket");
  upgrade.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  upgrade.set(http::field::sec_websocket_version, "13");
  session.socket.async_accept(upgrade, [&](beast::error_code error) {
    require(!error, "the handshake was accepted");
    session.read();
  });
  // What the client sent, then the end of its side of the connection.
  session.socket.next_layer().next_layer().append({reinterpret_cast<const char*>(data), size});
  client.close();
  io.run();
  require(session.ended, "the session saw its stream end");
  check_only_pongs(client.str());
  return 0;
}
