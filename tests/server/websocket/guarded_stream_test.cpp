// Whether a client that waits for its transcription has begun to close, as the stream
// under the session tells it from the bytes waiting unread on a real loopback connection.
#include "server/websocket/guarded_stream.h"

#include <sys/ioctl.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "server/websocket/client_frames.h"
#include "support/eventually.h"

namespace quellvox::server {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using quellvox::testing::eventually;
using test::Bytes;
using test::close_frame;
using test::concat;
using test::Frame;
using test::text_frame;

struct ClosingCase {
  std::string name;
  Bytes with_upgrade;  // came in behind the upgrade request, read by the HTTP session
  Bytes sent;          // came on the connection after it
  std::size_t read;    // of all of it, the bytes the session has read through the stream
  bool closing;
};

void PrintTo(const ClosingCase& c, std::ostream* out) { *out << c.name; }

std::vector<ClosingCase> closing_cases() {
  // The next utterance's audio, whose bytes all look like the first byte of a close frame.
  const Bytes audio = Frame(0x2, std::string(3200, '\x88')).bytes();
  const Bytes end = text_frame(R"({"type":"end"})");
  const Bytes bye = close_frame(1000, "bye");
  const Bytes audio_head(audio.begin(), audio.begin() + 100);
  const Bytes audio_rest(audio.begin() + 100, audio.end());
  return {
      {"NothingWaits", {}, end, end.size(), false},
      {"TheCloseFrameIsNext", {}, concat({end, bye}), end.size(), true},
      {"BehindAudioAndAPing", {}, concat({end, audio, Frame(0x9, "ping").bytes(), bye}), end.size(), true},
      {"AudioAlone", {}, concat({end, audio}), end.size(), false},
      {"BehindTheRestOfAFrameBegunInTheLastRead", {}, concat({end, audio, bye}), end.size() + 3, true},
      {"BehindBytesThatCameWithTheUpgrade", concat({end, audio_head}), concat({audio_rest, bye}), end.size(), true},
      {"BehindAFrameTheGuardRefuses", {}, concat({end, Frame(0x2, "x").unmasked().bytes(), bye}), end.size(),
       false},
  };
}

int bytes_waiting(GuardedStream<beast::tcp_stream>& stream) {
  int waiting = -1;
  ::ioctl(stream.next_layer().socket().native_handle(), FIONREAD, &waiting);
  return waiting;
}

class ClientClosing : public ::testing::TestWithParam<ClosingCase> {};

TEST_P(ClientClosing, IsSeenInTheBytesWaitingWithoutReadingThem) {
  const ClosingCase& c = GetParam();
  net::io_context io;
  tcp::acceptor acceptor(io, {net::ip::make_address_v4("127.0.0.1"), 0});
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  beast::flat_buffer with_upgrade;
  with_upgrade.commit(net::buffer_copy(with_upgrade.prepare(c.with_upgrade.size()), net::buffer(c.with_upgrade)));
  GuardedStream<beast::tcp_stream> stream(beast::tcp_stream(acceptor.accept()), std::move(with_upgrade));
  net::write(client, net::buffer(c.sent));
  const std::size_t from_connection = c.read > c.with_upgrade.size() ? c.read - c.with_upgrade.size() : 0;
  const auto waiting = static_cast<int>(c.sent.size() - from_connection);

  std::vector<std::uint8_t> into(c.read);
  for (std::size_t taken = 0; taken < into.size(); io.restart()) {
    stream.async_read_some(net::buffer(into.data() + taken, into.size() - taken),
                           [&](boost::system::error_code error, std::size_t size) {
                             EXPECT_FALSE(error) << error.message();
                             taken += size;
                           });
    io.run();
  }
  ASSERT_TRUE(eventually([&] { return bytes_waiting(stream) == waiting; }));

  EXPECT_EQ(stream.client_closing(), c.closing);
  EXPECT_EQ(bytes_waiting(stream), waiting);
}

INSTANTIATE_TEST_SUITE_P(Streams, ClientClosing, ::testing::ValuesIn(closing_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quellvox::server
