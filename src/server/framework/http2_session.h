#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "server/framework/http_reply.h"
#include "server/framework/http_request.h"
#include "server/framework/server_context.h"
#include "server/framework/transfer_deadline.h"

struct nghttp2_session;

namespace quellvox::server {

// Serves one cleartext HTTP/2 connection whose client opened with the connection
// preface. Streams run side by side; each gets its answer when its handler is done.
class Http2Session : public std::enable_shared_from_this<Http2Session> {
 public:
  // `received` holds the bytes already read from the connection, the preface included.
  Http2Session(boost::beast::tcp_stream stream, boost::beast::flat_buffer received,
               std::shared_ptr<ServerContext> context);
  ~Http2Session();
  Http2Session(const Http2Session&) = delete;
  Http2Session& operator=(const Http2Session&) = delete;

  void run();

 private:
  struct Stream {
    HttpRequest request;
    HttpReply reply;
    std::size_t body_sent = 0;
    std::size_t header_list_bytes = 0;  // counted as SETTINGS_MAX_HEADER_LIST_SIZE counts it
  };
  friend struct Http2Callbacks;

  // Sets up the nghttp2 session and queues the server's SETTINGS; false when nghttp2
  // could not.
  bool start();
  bool receive(const std::uint8_t* data, std::size_t size);
  void read();
  void flush();
  void arm_idle_timer();
  void dispatch(std::int32_t stream_id);
  void submit(std::int32_t stream_id, HttpReply reply);
  void close();

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer received_;
  std::shared_ptr<ServerContext> context_;
  TransferDeadline idle_deadline_;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, Stream> streams_;
  std::array<std::uint8_t, 16 * 1024> read_buffer_{};
  std::string outgoing_;
  std::size_t handlers_running_ = 0;
  bool writing_ = false;
  bool closed_ = false;
};

}  // namespace quellvox::server
