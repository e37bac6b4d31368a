/*
 * Serves one HTTP/2 connection through nghttp2: bytes from the socket go to
 * nghttp2_session_mem_recv, whose callbacks build a Stream per request id, and when a request's
 * last frame arrives dispatch either submits an immediate reply or runs blocking work whose
 * handler submits it later. nghttp2 pulls reply bodies through read_body, and flush drains its
 * output into one socket write at a time. Reads, writes and blocking handlers each hold a
 * shared_ptr to the session; close() only marks it closed and shuts the socket, so those chains
 * end with errors and release it.
 */
#include "server/framework/http2_session.h"

#include <nghttp2/nghttp2.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/overloaded.h"
#include "server/framework/client_watch.h"
#include "server/framework/cors_policy.h"
#include "server/framework/run_blocking.h"

namespace quellvox::server {
namespace {

// A connection with no request in progress and nothing received for this long is closed.
constexpr std::chrono::seconds kIdleTimeout{60};
constexpr std::uint32_t kMaxConcurrentStreams = 200;
// start() sets both the per-stream initial window and the connection's own window to this, so a
// client may send 1 MiB before it needs a window update.
constexpr std::int32_t kInitialWindowBytes = 1024 * 1024;
// flush() stops collecting once this much is gathered; a last chunk may push one write past it.
constexpr std::size_t kWriteChunkBytes = 64 * 1024;
// The most a request's header fields may come to, counted as SETTINGS_MAX_HEADER_LIST_SIZE
// counts them: name and value lengths plus 32 for each field, pseudo-fields included.
constexpr std::uint32_t kMaxHeaderListBytes = 16 * 1024;
// For example "content-type: text/plain" counts 12 + 10 + 32 = 54 bytes.
constexpr std::size_t kHeaderFieldOverhead = 32;

// No copy: the view is valid only while nghttp2's buffer is.
std::string_view view(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The pair points into `name` and `value`, so both must live until nghttp2 has taken the fields.
nghttp2_nv header_pair(const std::string& name, const std::string& value) {
  return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
          reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
          NGHTTP2_NV_FLAG_NONE};
}

}  // namespace

// nghttp2's callbacks, with the session as their user data.
struct Http2Callbacks {
  // Null for an id with no Stream: not opened by a request's headers, or already closed; the
  // callbacks then ignore the frame.
  static Http2Session::Stream* find(void* user_data, std::int32_t stream_id) {
    auto& streams = static_cast<Http2Session*>(user_data)->streams_;
    const auto found = streams.find(stream_id);
    return found == streams.end() ? nullptr : &found->second;
  }

  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    // Only the HEADERS that open a request create a Stream; later header blocks on it, such as
    // trailers, reuse the existing entry.
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      auto* self = static_cast<Http2Session*>(user_data);
      self->streams_[frame->hd.stream_id].request.version = HttpVersion::Http2;
      // With a stream now open, this keeps the idle deadline off.
      self->arm_idle_timer();
    }
    return 0;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t name_size,
                       const std::uint8_t* value, std::size_t value_size, std::uint8_t, void* user_data) {
    Http2Session::Stream* stream = find(user_data, frame->hd.stream_id);
    if (stream == nullptr) return 0;
    // Past the limit the fields are still decoded, to keep the connection's header
    // compression in step, but no longer kept: the request gets a 431.
    stream->header_list_bytes += name_size + value_size + kHeaderFieldOverhead;
    // Once over the limit, nothing more is kept, and dispatch answers 431 instead of routing the
    // partial request.
    if (stream->header_list_bytes > kMaxHeaderListBytes) return 0;
    const std::string_view key = view(name, name_size);
    const std::string_view text = view(value, value_size);
    HttpRequest& request = stream->request;
    if (key == ":method") {
      request.method = text;
    } else if (key == ":path") {
      // The query is cut off as for HTTP/1.x requests.
      request.path = text.substr(0, text.find('?'));
    } else if (!key.starts_with(':')) {
      request.headers.emplace_back(key, text);  // HTTP/2 field names are lower case already
    }
    return 0;
  }

  static int on_data_chunk(nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                           std::size_t size, void* user_data) {
    Http2Session::Stream* stream = find(user_data, stream_id);
    if (stream == nullptr) return 0;
    HttpRequest& request = stream->request;
    // The flag sticks, so every later chunk is dropped too and the body never grows past
    // kMaxBodyBytes; the router sees the flag.
    if (request.body_over_limit || request.body.size() + size > kMaxBodyBytes) {
      request.body_over_limit = true;
    } else {
      request.body.append(view(data, size));
    }
    return 0;
  }

  static int on_frame(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    // END_STREAM on HEADERS means a request without body; on DATA it marks the last chunk.
    const bool ends_request = (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
                              (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    if (ends_request && find(user_data, frame->hd.stream_id) != nullptr) {
      static_cast<Http2Session*>(user_data)->dispatch(frame->hd.stream_id);
    }
    return 0;
  }

  static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user_data) {
    auto* self = static_cast<Http2Session*>(user_data);
    // Erasing drops the request and any stored reply; a blocking handler that finds its id gone
    // throws its reply away.
    self->streams_.erase(stream_id);
    // Closing the last stream may let the idle deadline run again.
    self->arm_idle_timer();
    return 0;
  }

  static ssize_t read_body(nghttp2_session*, std::int32_t stream_id, std::uint8_t* buffer, std::size_t length,
                           std::uint32_t* data_flags, nghttp2_data_source*, void* user_data) {
    Http2Session::Stream* stream = find(user_data, stream_id);
    // A failure here ends only this stream, not the session.
    if (stream == nullptr) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    const std::string& body = stream->reply.body;
    // body_sent is how far earlier calls got: a 100000-byte body read 16384 at a time takes seven
    // calls, the last copying 1696 bytes and setting EOF.
    const std::size_t count = std::min(length, body.size() - stream->body_sent);
    std::memcpy(buffer, body.data() + stream->body_sent, count);
    stream->body_sent += count;
    if (stream->body_sent == body.size()) *data_flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(count);
  }
};

Http2Session::Http2Session(boost::beast::tcp_stream stream, boost::beast::flat_buffer received,
                           std::shared_ptr<ServerContext> context)
    : stream_(std::move(stream)),
      received_(std::move(received)),
      context_(std::move(context)),
      idle_deadline_(stream_.get_executor(), [this] { close(); }) {}

Http2Session::~Http2Session() { nghttp2_session_del(session_); }

void Http2Session::run() {
  // Everything runs on the connection's executor, where all later handlers of the session run as
  // well.
  boost::asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
    if (!self->start()) return self->close();
    // Bytes read before the session existed are fed to nghttp2 first.
    const auto* first = static_cast<const std::uint8_t*>(self->received_.data().data());
    if (!self->receive(first, self->received_.size())) return;
    self->received_.clear();
    self->arm_idle_timer();
    // Sends the SETTINGS queued in start() and whatever the first bytes produced.
    self->flush();
    self->read();
  });
}

bool Http2Session::start() {
  nghttp2_session_callbacks* callbacks = nullptr;
  // Any failure here makes run() close the connection.
  if (nghttp2_session_callbacks_new(&callbacks) != 0) return false;
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Http2Callbacks::on_begin_headers);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &Http2Callbacks::on_header);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Http2Callbacks::on_data_chunk);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Http2Callbacks::on_frame);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Http2Callbacks::on_stream_close);
  const int created = nghttp2_session_server_new(&session_, callbacks, this);
  // The session holds its own copy of the callbacks, so this set is freed at once.
  nghttp2_session_callbacks_del(callbacks);
  if (created != 0) return false;

  const nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kMaxConcurrentStreams},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kInitialWindowBytes},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, kMaxHeaderListBytes},
  };
  // The initial window setting covers streams only; the connection window is raised separately to
  // match.
  return nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings)) == 0 &&
         nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kInitialWindowBytes) == 0;
}

bool Http2Session::receive(const std::uint8_t* data, std::size_t size) {
  // A negative result is a protocol or library error; the caller must stop its read chain when
  // this returns false.
  if (nghttp2_session_mem_recv(session_, data, size) < 0) {
    close();
    return false;
  }
  return true;
}

void Http2Session::read() {
  // Once closed, or when nghttp2 wants no more input (after GOAWAY), no read is started and this
  // chain lets go of the session.
  if (closed_ || !nghttp2_session_want_read(session_)) return;
  stream_.async_read_some(boost::asio::buffer(read_buffer_),
                          [self = shared_from_this()](boost::beast::error_code error, std::size_t bytes) {
                            if (error) return self->close();
                            if (!self->receive(self->read_buffer_.data(), bytes)) return;
                            self->arm_idle_timer();
                            self->flush();
                            self->read();
                          });
}

void Http2Session::flush() {
  // One write at a time: outgoing_ is the pending write's buffer and must not change until it
  // completes; that completion calls flush again.
  if (writing_ || closed_) return;
  outgoing_.clear();
  while (outgoing_.size() < kWriteChunkBytes) {
    const std::uint8_t* data = nullptr;
    const ssize_t size = nghttp2_session_mem_send(session_, &data);
    if (size < 0) return close();
    if (size == 0) break;
    outgoing_.append(view(data, static_cast<std::size_t>(size)));
  }
  if (outgoing_.empty()) {
    // With nothing to send and nothing more to read, nghttp2 is done with the connection, so it is
    // closed.
    if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)) close();
    return;
  }
  writing_ = true;
  boost::asio::async_write(stream_, boost::asio::buffer(outgoing_),
                           [self = shared_from_this()](boost::beast::error_code error, std::size_t) {
                             self->writing_ = false;
                             if (error) return self->close();
                             self->flush();
                           });
}

void Http2Session::arm_idle_timer() {
  if (closed_) return;
  // An open stream or a blocking call still running keeps the connection from timing out.
  if (!streams_.empty() || handlers_running_ > 0) return idle_deadline_.expires_never();
  // Each call restarts the full 60 seconds.
  idle_deadline_.expires_after(kIdleTimeout, shared_from_this());
}

void Http2Session::dispatch(std::int32_t stream_id) {
  const Stream& stream = streams_.at(stream_id);
  // Header fields were dropped past the limit, so the request is answered without routing.
  if (stream.header_list_bytes > kMaxHeaderListBytes) {
    HttpReply refusal;
    refusal.status = 431;
    add_cors_headers(refusal);
    return submit(stream_id, std::move(refusal));
  }
  Http2Dispatch dispatch = context_->router.dispatch_http2(stream.request);
  std::visit(Overloaded{
                 [&](HttpReply& reply) { submit(stream_id, std::move(reply)); },
                 [&](BlockingCall& call) {
                   // Counted so the idle deadline stays off while the work runs, even if its
                   // stream closes meanwhile.
                   ++handlers_running_;
                   // A stream the client reset, or a connection that has ended, has nobody
                   // waiting for its answer. The session outlives the watch: the reply's
                   // handler holds the one and stops the other.
                   auto watch = ClientWatch::start(stream_.get_executor(), [this, stream_id] {
                     // Either the connection ended or the client reset the stream, which
                     // on_stream_close erased.
                     return closed_ || !streams_.contains(stream_id);
                   });
                   run_blocking(*context_, stream_.get_executor(), std::move(call), std::move(watch),
                                [self = shared_from_this(), stream_id](HttpReply reply) {
                                  --self->handlers_running_;
                                  // A closed connection has nobody to answer; only the counter
                                  // needed updating.
                                  if (self->closed_) return;
                                  if (self->streams_.contains(stream_id)) {
                                    // A reply marked unanswered resets the stream with CANCEL
                                    // instead of sending headers.
                                    if (reply.unanswered) {
                                      nghttp2_submit_rst_stream(self->session_, NGHTTP2_FLAG_NONE, stream_id,
                                                                NGHTTP2_CANCEL);
                                    } else {
                                      self->submit(stream_id, std::move(reply));
                                    }
                                  }
                                  // After the counter falls the deadline may run again; flush
                                  // sends the reply or the reset.
                                  self->arm_idle_timer();
                                  self->flush();
                                });
                 },
             },
             dispatch);
}

void Http2Session::submit(std::int32_t stream_id, HttpReply reply) {
  Stream& stream = streams_.at(stream_id);
  // Kept in the Stream so read_body can copy the body later; it lives until the stream closes.
  stream.reply = std::move(reply);
  const HttpReply& answer = stream.reply;
  // Locals, because header_pair points into these strings until nghttp2_submit_response returns.
  const std::string status_name = ":status";
  const std::string status = std::to_string(answer.status);
  const std::string length_name = "content-length";
  const std::string length = std::to_string(answer.body.size());
  std::vector<nghttp2_nv> fields{header_pair(status_name, status)};
  for (const auto& [name, value] : answer.headers) fields.push_back(header_pair(name, value));
  // Always the full body size, even when omit_body sends no body.
  fields.push_back(header_pair(length_name, length));

  nghttp2_data_provider provider{};
  provider.read_callback = &Http2Callbacks::read_body;
  // Without a data provider the HEADERS frame itself ends the stream.
  const bool has_body = !answer.omit_body && !answer.body.empty();
  // nghttp2 copies the header fields before it returns; the body is read from `stream`.
  if (nghttp2_submit_response(session_, stream_id, fields.data(), fields.size(), has_body ? &provider : nullptr) != 0) {
    // A failed submit ends the whole connection, not just the stream.
    close();
  }
}

void Http2Session::close() {
  // Safe to call again: later calls return here.
  if (closed_) return;
  closed_ = true;
  idle_deadline_.expires_never();
  boost::beast::error_code ignored;
  // Errors are ignored, as the peer may have closed already; pending reads and writes then
  // complete with errors and release the session.
  stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  stream_.socket().close(ignored);
}

}  // namespace quellvox::server
