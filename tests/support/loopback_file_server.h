#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quellvox::testing {

// How the server answers one path.
struct PlannedReply {
  enum class Framing { ContentLength, Chunked, UntilClose };

  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  Framing framing = Framing::ContentLength;
  std::size_t piece_size = 7;                // the body goes out in writes of this many bytes
  std::optional<std::size_t> cut_after{};    // drop the connection after this many body bytes
  std::optional<std::size_t> stall_after{};  // send nothing more after this many, until released
};

PlannedReply redirect_to(const std::string& location, int status = 302);

// One GET the server received.
struct ReceivedRequest {
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
};

// A small HTTP/1.1 server on 127.0.0.1, one thread per connection, that answers each
// path as planned and 404 otherwise. Stops and joins on destruction.
class LoopbackFileServer {
 public:
  // Port 0 takes a free port.
  explicit LoopbackFileServer(std::uint16_t port = 0);
  ~LoopbackFileServer();
  LoopbackFileServer(const LoopbackFileServer&) = delete;
  LoopbackFileServer& operator=(const LoopbackFileServer&) = delete;

  void plan(const std::string& path, PlannedReply reply);
  // Lets the replies stalled now send the rest of their bodies; later stalls wait again.
  void release_stalls();

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;
  std::vector<ReceivedRequest> requests() const;
  // How many replies are waiting at their stall point now.
  std::size_t stalled_replies() const;

 private:
  void accept_loop();
  void serve(int connection);
  void send_reply(int connection, const PlannedReply& reply);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::uint64_t releases_ = 0;
  bool stopping_ = false;
  std::size_t stalled_ = 0;
  std::map<std::string, PlannedReply> plans_;
  std::vector<ReceivedRequest> requests_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace quellvox::testing
