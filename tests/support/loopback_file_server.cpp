/*
 * Serves planned HTTP replies on a loopback port. The constructor listens and starts accept_loop,
 * which runs one serve thread per connection. Each serve thread reads one request head, records
 * it, picks the planned reply for its path or a 404, and lets send_reply write it in pieces,
 * perhaps cutting or stalling partway. mutex_ guards the plans, requests, connections, workers and
 * stall counters; released_ wakes stalled replies on release or shutdown.
 */
#include "support/loopback_file_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "common/ascii_case.h"

namespace quellvox::testing {
namespace {

// send may write fewer bytes than asked, hence the loop. MSG_NOSIGNAL turns a vanished peer into
// an error rather than SIGPIPE, and any failed send yields false.
bool send_all(int connection, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(connection, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads up to the blank line that ends a request head; nothing when the peer goes first.
std::optional<ReceivedRequest> read_request(int connection) {
  std::string head;
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  ReceivedRequest request;
  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  // The path is the second word of the request line: "GET /a.bin HTTP/1.1" gives "/a.bin", taken
  // between the first and the next space.
  const std::size_t path_start = request_line.find(' ') + 1;
  request.path = request_line.substr(path_start, request_line.find(' ', path_start) - path_start);
  // Header lines up to the blank one are split at their first colon, names lowered so lookups
  // ignore case and leading spaces trimmed from values; a repeated name keeps its last value.
  for (std::size_t start = line_end + 2; start < head.size();) {
    const std::size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end - start);
    start = end + 2;
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.headers[ascii::to_lower(line.substr(0, colon))] = value;
  }
  return request;
}

// Frames one piece as a chunk: its size in lower-case hex, CRLF, the bytes, CRLF; a 26-byte piece
// gets the size line "1a".
std::string chunk(std::string_view piece) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
  return std::string(size) + std::string(piece) + "\r\n";
}

}  // namespace

PlannedReply redirect_to(const std::string& location, int status) {
  PlannedReply reply;
  reply.status = status;
  reply.reason = "Redirect";
  reply.headers = {{"Location", location}};
  reply.body = "moved";
  return reply;
}

LoopbackFileServer::LoopbackFileServer(std::uint16_t port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the loopback file server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackFileServer::~LoopbackFileServer() {
  {
    std::lock_guard guard(mutex_);
    // stopping_ is set under the same lock accept_loop checks, so no later connection is kept;
    // shutting each connection wakes workers blocked in recv or send.
    stopping_ = true;
    for (int connection : connections_) ::shutdown(connection, SHUT_RDWR);
  }
  released_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  // The listener's shutdown makes accept4 fail, ending accept_loop; joining it first means
  // workers_ no longer grows while it is walked.
  acceptor_.join();
  ::close(listener_);
  for (std::thread& worker : workers_) worker.join();
}

void LoopbackFileServer::plan(const std::string& path, PlannedReply reply) {
  std::lock_guard guard(mutex_);
  plans_[path] = std::move(reply);
}

void LoopbackFileServer::release_stalls() {
  {
    std::lock_guard guard(mutex_);
    // A counter rather than a flag: each stalled reply waits for the count it saw to change, so
    // one release frees those waiting now and later stalls wait for the next.
    ++releases_;
  }
  released_.notify_all();
}

std::string LoopbackFileServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ReceivedRequest> LoopbackFileServer::requests() const {
  std::lock_guard guard(mutex_);
  return requests_;
}

std::size_t LoopbackFileServer::stalled_replies() const {
  std::lock_guard guard(mutex_);
  return stalled_;
}

void LoopbackFileServer::accept_loop() {
  for (;;) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    // Checking stopping_ and registering under the destructor's lock means every registered
    // connection is one the destructor will shut down.
    std::lock_guard guard(mutex_);
    if (stopping_) {
      ::close(connection);
      return;
    }
    connections_.push_back(connection);
    workers_.emplace_back([this, connection] { serve(connection); });
  }
}

void LoopbackFileServer::serve(int connection) {
  // One request per connection: every reply closes it.
  if (auto request = read_request(connection)) {
    PlannedReply reply;
    {
      std::lock_guard guard(mutex_);
      requests_.push_back(*request);
      if (auto plan = plans_.find(request->path); plan != plans_.end()) {
        reply = plan->second;
      } else {
        reply.status = 404;
        reply.reason = "Not Found";
        reply.body = "no such file";
      }
    }
    send_reply(connection, reply);
  }
  std::lock_guard guard(mutex_);
  connections_.erase(std::find(connections_.begin(), connections_.end(), connection));
  ::close(connection);
}

void LoopbackFileServer::send_reply(int connection, const PlannedReply& reply) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  switch (reply.framing) {
    case PlannedReply::Framing::ContentLength:
      head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      break;
    case PlannedReply::Framing::Chunked:
      head += "Transfer-Encoding: chunked\r\n";
      break;
    case PlannedReply::Framing::UntilClose:
      break;
  }
  head += "Connection: close\r\n\r\n";
  if (!send_all(connection, head)) return;

  const std::string_view body = reply.body;
  for (std::size_t sent = 0; sent < body.size();) {
    if (reply.cut_after && sent >= *reply.cut_after) return;
    // The stall happens once, when exactly stall_after body bytes have gone out, and stalled_ lets
    // a test poll until the reply has reached it.
    if (reply.stall_after && sent == *reply.stall_after) {
      std::unique_lock guard(mutex_);
      ++stalled_;
      const std::uint64_t seen = releases_;
      released_.wait(guard, [&] { return releases_ != seen || stopping_; });
      --stalled_;
      if (stopping_) return;
    }
    // Pieces end at cut_after and stall_after. With 20 body bytes, piece_size 7 and stall_after
    // 10, the writes are 7 and 3, then after the stall 7 and 3.
    std::size_t size = std::min(reply.piece_size, body.size() - sent);
    for (const auto& limit : {reply.cut_after, reply.stall_after}) {
      if (limit && sent < *limit) size = std::min(size, *limit - sent);
    }
    const std::string_view piece = body.substr(sent, size);
    if (!send_all(connection, reply.framing == PlannedReply::Framing::Chunked ? chunk(piece)
                                                                              : std::string(piece))) {
      return;
    }
    sent += size;
  }
  // The zero-size chunk ends a chunked body and goes out only when the whole body was sent.
  if (reply.framing == PlannedReply::Framing::Chunked) send_all(connection, "0\r\n\r\n");
}

}  // namespace quellvox::testing
