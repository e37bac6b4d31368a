/*
 * Client helpers for benchmarks run against the server on 127.0.0.1. timed_get makes one timed
 * HTTP GET. send_utterance streams samples, then "end", over a testing::SttClient. await_reply
 * filters the replies, and timed_utterance combines the two to time from "end" to "final".
 */
#include "loopback_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <utility>

namespace quellvox::bench {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Long enough for the slowest answer the benchmarks wait for.
constexpr int kReceiveTimeoutSeconds = 600;
// One frame holds one second of 16 kHz audio.
constexpr std::size_t kSamplesPerFrame = 16000;

void connect(tcp::socket& socket, std::uint16_t port) {
  socket.connect({net::ip::make_address_v4("127.0.0.1"), port});
  // With the receive timeout set, a blocking read fails after 600 s instead of waiting forever.
  timeval timeout{kReceiveTimeoutSeconds, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

}  // namespace

std::optional<Millis> timed_get(std::uint16_t port, std::string_view target) {
  net::io_context io;
  tcp::socket socket(io);
  beast::error_code error;
  // Timing starts before the connect, so connection setup is counted.
  const auto start = Clock::now();
  connect(socket, port);
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, "127.0.0.1");
  http::write(socket, request, error);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  // The read is skipped when the write failed.
  if (!error) http::read(socket, buffer, response, error);
  const auto end = Clock::now();
  // A non-200 answer counts as a failure just like a transport error.
  if (error || response.result() != http::status::ok) return std::nullopt;
  return Millis(end - start);
}

Clock::time_point send_utterance(testing::SttClient& client, std::span<const float> samples) {
  for (std::size_t at = 0; at < samples.size(); at += kSamplesPerFrame) {
    // The last frame may be shorter: 40000 samples go as 16000, 16000 and 8000.
    client.send_samples(samples.subspan(at, std::min(kSamplesPerFrame, samples.size() - at)));
  }
  client.send_text(R"({"type":"end"})");
  return Clock::now();
}

std::optional<std::string> await_reply(testing::SttClient& client, std::string_view type, std::string_view message) {
  while (std::optional<std::string> text = client.read()) {
    const nlohmann::json reply = nlohmann::json::parse(*text, nullptr, false);
    const std::string reply_type = reply.value("type", "");
    // An error reply stops the wait at once instead of running until the connection ends.
    if (reply_type == "error") return std::nullopt;
    // An empty `message` matches a reply of the right type with any message.
    if (reply_type == type && (message.empty() || reply.value("message", "") == message)) return text;
  }
  return std::nullopt;
}

std::optional<TimedFinal> timed_utterance(std::uint16_t port, std::span<const float> samples) {
  testing::SttClient session(port);
  const auto end_sent = send_utterance(session, samples);
  std::optional<std::string> final_reply = await_reply(session, "final");
  // The clock is read as soon as the reply arrives, before the check or the close.
  const auto end = Clock::now();
  if (!final_reply) return std::nullopt;
  // Close code 1000 is a normal closure, sent only after a "final" arrived.
  session.close(1000, "");
  return TimedFinal{Millis(end - end_sent), std::move(*final_reply)};
}

}  // namespace quellvox::bench
