#include "server/websocket/websocket_session.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "log/log.h"
#include "server/framework/cors_policy.h"
#include "server/websocket/frame_fault_error.h"
#include "platform/peer_state.h"
#include "server/framework/blocking_task.h"
#include "server/framework/client_watch.h"
#include "server/websocket/guarded_stream.h"
#include "server/websocket/message_buffer.h"
#include "server/websocket/sample_buffer.h"
#include "server/framework/server_context.h"
#include "server/websocket/client_message.h"
#include "server/websocket/stt_handshake.h"
#include "server/websocket/stt_replies.h"
#include "server/websocket/transcribe_async.h"
#include "server/websocket/websocket_accept_key.h"

namespace quellvox::server {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

using WebSocket = websocket::stream<GuardedStream<beast::tcp_stream>, /*deflateSupported=*/false>;

constexpr auto kAwait = net::as_tuple(net::use_awaitable);
constexpr std::size_t kWriteBufferBytes = 131072;

// The upgrade request has passed check_stt_handshake, whose checks are looser than the
// protocol layer's own (any HTTP/1 version, no "host" needed, a substring test for
// "upgrade", a key of any length). The layer is shown this request, which passes its
// checks, and writes its answer to it; the decorator puts in the accept value of the
// client's own key and the CORS headers.
http::request<http::empty_body> canonical_upgrade(const http::request<http::string_body>& upgrade) {
  http::request<http::empty_body> request{http::verb::get, upgrade.target(), 11};
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::connection, "upgrade");
  request.set(http::field::upgrade, "websocket");
  request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  request.set(http::field::sec_websocket_version, "13");
  return request;
}

// The answer to the upgrade must be out within this time.
constexpr std::chrono::seconds kHandshakeTimeout{30};

void configure(WebSocket& socket, const http::request<http::string_body>& upgrade) {
  // After the handshake a session has no time limit and sends no pings of its own: it does
  // not read while an utterance waits for its transcription, so it would see no pong, and
  // an idle limit would cut off a long utterance (or one queued behind others) before its
  // result is out.
  websocket::stream_base::timeout limits{};
  limits.handshake_timeout = kHandshakeTimeout;
  limits.idle_timeout = websocket::stream_base::none();
  limits.keep_alive_pings = false;
  socket.set_option(limits);
  // The guard enforces the message limit first; the layer's own default (16 MiB) would
  // refuse smaller messages, with a close frame.
  socket.read_message_max(ClientFrameGuard::kMaxMessagePayload);
  socket.write_buffer_bytes(kWriteBufferBytes);
  HttpReply cors;
  add_cors_headers(cors);
  socket.set_option(websocket::stream_base::decorator(
      [accept = websocket_accept_key(upgrade[http::field::sec_websocket_key]),
       cors = std::move(cors.headers)](websocket::response_type& answer) {
        answer.set(http::field::sec_websocket_accept, accept);
        for (const auto& [name, value] : cors) answer.set(name, value);
      }));
}

// Replies are named before they are awaited: g++ 12 mishandles temporaries with
// destructors inside a co_await expression.
net::awaitable<void> send(WebSocket& socket, const std::string& text) {
  socket.text(true);
  // A failed send is not reported: a connection that is gone shows at the next read.
  co_await socket.async_write(net::buffer(text), kAwait);
}

// Whether the client has closed its end of the connection.
bool client_hung_up(WebSocket& socket) {
  return platform::peer_hung_up(socket.next_layer().next_layer().socket().native_handle());
}

// Whether the client has gone, or has begun to close: nobody waits for an answer then.
bool client_leaving(WebSocket& socket) { return client_hung_up(socket) || socket.next_layer().client_closing(); }

// Awaits the blocking work that `start` starts with a cancellation slot, while a watch
// looks in on the client: once the client is leaving, work that has not started is
// dropped (a running transcription still runs to its end). Nothing when the client left
// meanwhile.
template <class T, class Start>
net::awaitable<std::optional<Result<T>>> while_client_stays(WebSocket& socket, Start start) {
  const auto watch = ClientWatch::start(socket.get_executor(), [&socket] { return client_leaving(socket); });
  net::awaitable<Result<T>> pending = start(watch->slot());
  Result<T> result = co_await std::move(pending);
  watch->stop();
  if (watch->found_gone()) co_return std::nullopt;
  co_return result;
}

// The configured language, copied under the configuration lock on the blocking pool: the
// lock may be held long (GET "/health" keeps it while it waits for the engine), and the
// network thread serves other connections meanwhile.
net::awaitable<std::optional<Result<std::string>>> configured_language(WebSocket& socket, ServerContext& context) {
  return while_client_stays<std::string>(socket, [&context](net::cancellation_slot drop) {
    BlockingWork<std::string> copy = [state = context.state](std::stop_token stop) -> Result<std::string> {
      // A poisoned mark says another holder ended abnormally; the record itself is whole.
      auto lock = state->lock(stop);
      if (!lock) return Error{"the client left while the configuration was busy"};
      return lock->config().language;
    };
    return async_run_blocking<std::string>(context.blocking, std::move(copy),
                                           net::bind_cancellation_slot(drop, net::use_awaitable));
  });
}

// Whether the session goes on after an utterance.
enum class AfterUtterance { Receive, End };

// The answer to an utterance with a NaN or an infinity among its samples: the client
// sends another format than 32-bit floats (16-bit PCM, most often), of which whisper
// would make nothing but a long run that ends in an empty text.
constexpr std::string_view kNotFiniteText =
    "Audio holds samples that are not finite numbers: send 16 kHz mono 32-bit float samples, little-endian";

// One utterance from "end" to its reply. The connection is not read meanwhile, so what
// the client sends during the transcription waits for the next utterance. An utterance
// whose client leaves before its transcription starts is dropped: no transcription, no
// reply; a client that has hung up ends the session there, and one whose close frame
// is waiting gets it answered by the receive loop. An utterance that holds samples that
// are not numbers is answered with an error, after "processing" as every other one.
net::awaitable<AfterUtterance> finish_utterance(WebSocket& socket, ServerContext& context, SampleBuffer& buffer,
                                                const std::string& language) {
  if (buffer.empty()) co_return AfterUtterance::Receive;
  const std::string processing = processing_reply();
  co_await send(socket, processing);
  if (!buffer.all_finite()) {
    buffer.take();  // its audio goes at once
    const std::string refusal = error_reply(kNotFiniteText);
    co_await send(socket, refusal);
    co_return AfterUtterance::Receive;
  }
  Utterance utterance = buffer.take();
  log::info(log::target::kServer, "Processing {} samples ({:.1f}s of audio)", utterance.samples.size(),
            static_cast<double>(utterance.samples.size()) / 16000.0);
  std::string utterance_language = language;
  const std::optional<Result<stt::TranscriptionResult>> result = co_await while_client_stays<stt::TranscriptionResult>(
      socket, [&](net::cancellation_slot drop) {
        return transcribe_async(context.transcriptions, std::move(utterance), std::move(utterance_language), drop);
      });
  if (!result) co_return client_hung_up(socket) ? AfterUtterance::End : AfterUtterance::Receive;
  const std::string reply = *result ? final_reply(**result) : error_reply(result->message());
  co_await send(socket, reply);
  co_return AfterUtterance::Receive;
}

// The client's close frame stopped the guard before the protocol layer saw it, and the
// answer is written here, under the layer, then the connection closes. The layer cannot
// give this answer: its own repeats only the code (1000 for a close without one, 1002
// without the reason for a code RFC 6455 forbids), it may not be given another close once
// it has read one, and after the failed read that the guard's stop is to it, it sends nothing.
net::awaitable<void> answer_close(WebSocket& socket) {
  beast::tcp_stream& transport = socket.next_layer().next_layer();
  const std::string answer = socket.next_layer().guard().close_answer();
  co_await net::async_write(transport, net::buffer(answer), kAwait);
  beast::error_code ignored;
  transport.socket().shutdown(net::socket_base::shutdown_send, ignored);
}

// The text of the error that refuses audio past a bound.
std::string audio_limit_text(SampleBuffer::Appended refusal) {
  if (refusal == SampleBuffer::Appended::PastUtteranceBound) {
    return fmt::format("Audio buffer limit exceeded: an utterance holds at most {} samples ({} s of audio)",
                       SampleBuffer::kMaxSamples, SampleBuffer::kMaxSamples / 16000);
  }
  const std::uint64_t samples = session_sample_budget().limit_bytes() / sizeof(float);
  return fmt::format("Audio buffer limit exceeded: all sessions together hold at most {} samples ({} s of audio)",
                     samples, samples / 16000);
}

net::awaitable<void> refuse_audio(WebSocket& socket, SampleBuffer::Appended refusal) {
  const std::string reply = error_reply(audio_limit_text(refusal));
  co_await send(socket, reply);
  const websocket::close_reason reason(websocket::close_code::too_big, "Audio buffer limit exceeded");
  co_await socket.async_close(reason, kAwait);
}

// Messages until the stream ends, the client closes or the session refuses more audio.
net::awaitable<void> receive_messages(WebSocket& socket, ServerContext& context, std::string language) {
  SampleBuffer buffer(session_sample_budget());
  MessageBuffer message;
  while (true) {
    message.clear();
    const auto [error, size] = co_await socket.async_read(message, kAwait);
    if (error) {
      if (error == make_error_code(FrameFault::ClientClose)) co_await answer_close(socket);
      co_return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(message.data().data());
    if (socket.got_binary()) {
      const SampleBuffer::Appended appended = buffer.append({bytes, size});
      if (appended == SampleBuffer::Appended::Yes) continue;
      buffer.take();
      co_await refuse_audio(socket, appended);
      co_return;
    }
    const ClientMessage parsed = parse_client_message({reinterpret_cast<const char*>(bytes), size});
    if (const auto* config = std::get_if<ConfigMessage>(&parsed)) {
      if (config->language) language = *config->language;
      const std::string ready = ready_reply();
      co_await send(socket, ready);
    } else if (std::holds_alternative<EndMessage>(parsed)) {
      if (co_await finish_utterance(socket, context, buffer, language) == AfterUtterance::End) co_return;
    }
  }
}

net::awaitable<void> run_stt_session(WebSocket& socket, std::shared_ptr<ServerContext> context) {
  log::info(log::target::kServer, "STT WebSocket client connected");
  std::optional<Result<std::string>> configured = co_await configured_language(socket, *context);
  if (configured && *configured) {
    try {
      co_await receive_messages(socket, *context, std::move(**configured));
    } catch (const std::bad_alloc&) {
      // Memory ran out for this session's audio or messages: it ends as a failed read
      // ends it, its buffers go, and every other session goes on.
    }
  } else if (configured) {
    // Without its language the session cannot start; the connection ends.
    log::error(log::target::kServer, "STT session not started: {}", configured->message());
  }
  log::info(log::target::kServer, "STT WebSocket client disconnected");
}

net::awaitable<void> handle_stt_socket(WebSocket socket, http::request<http::string_body> upgrade,
                                       std::shared_ptr<ServerContext> context) {
  configure(socket, upgrade);
  const http::request<http::empty_body> canonical = canonical_upgrade(upgrade);
  const auto [accept_error] = co_await socket.async_accept(canonical, kAwait);
  // The client went away before the answer was out: there is no session to run.
  if (accept_error) co_return;
  co_await run_stt_session(socket, std::move(context));
}

}  // namespace

void start_stt_session(beast::tcp_stream stream, beast::flat_buffer received,
                       http::request<http::string_body> upgrade, std::shared_ptr<ServerContext> context) {
  auto executor = stream.get_executor();
  net::co_spawn(executor,
                handle_stt_socket(WebSocket(GuardedStream<beast::tcp_stream>(std::move(stream), std::move(received))),
                                  std::move(upgrade), std::move(context)),
                net::detached);
}

WebSocketRoute stt_socket() { return {check_stt_handshake, start_stt_session}; }

}  // namespace quellvox::server
