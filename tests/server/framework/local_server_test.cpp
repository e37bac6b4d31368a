// A server on a test route table, in this process, reached over real sockets.
#include "server/framework/local_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "server/framework/http_request.h"
#include "support/raw_connection.h"
#include "support/curl_client.h"
#include "support/temp_home.h"

namespace quellvox::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Holds every handler that passes it until it is opened.
class Gate {
 public:
  // Counts the caller as waiting and notifies, so wait_for_waiting can see it, then blocks until
  // open() is called. Once open, callers pass straight through.
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  // False when fewer than `count` came after a minute, a guard against a hang only.
  bool wait_for_waiting(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return waiting_ >= count; });
  }
  // Opening is permanent and wakes every handler blocked in pass.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// A temporary home holds the files a test sends.
class LocalServerTest : public TempHome {
 protected:
  static constexpr unsigned kNetworkThreads = 2;

  // listen(0) lets the system pick a free port, which port() then reports. run blocks, so it goes
  // on runner_ until TearDown calls stop.
  void SetUp() override {
    TempHome::SetUp();
    server_ = std::make_unique<server::LocalServer>(routes(), std::make_shared<config::AppState>(config::AppConfig{}));
    ASSERT_TRUE(server_->listen(0).ok());
    port_ = server_->port();
    runner_ = std::thread([this] { server_->run(kNetworkThreads); });
  }

  // Opens the gate first so no /slow handler is still blocked in pass when the server stops. The
  // runner is joined before the server is destroyed, and the temporary home is removed last.
  void TearDown() override {
    gate_.open();
    server_->stop();
    runner_.join();
    server_.reset();
    TempHome::TearDown();
  }

  // /slow blocks on the gate and /fast answers at once with non-ASCII text. /config reports the
  // length of its JSON body after it is re-serialized. For a body like "aaa", re-serializing gives
  // back the same bytes, so the reported size equals the number of bytes sent.
  server::RouteTable routes() {
    return {
        {"GET", "/slow", [this](const server::RouteRequest&) -> server::RouteReply {
           gate_.pass();
           return nlohmann::json{{"route", "slow"}};
         }},
        {"GET", "/fast", [](const server::RouteRequest&) -> server::RouteReply {
           return nlohmann::json{{"route", "fast"}, {"text", "빠름"}};
         }},
        {"POST", "/config",
         [](const server::RouteRequest& request) -> server::RouteReply {
           return nlohmann::json{{"size", request.body.dump().size()}};
         },
         server::RouteBody::Json},
    };
  }

  // With "close", the server closes the connection after its answer, which is what lets
  // receive_until_closed return.
  static std::string get(const std::string& path, const std::string& connection = "keep-alive") {
    return "GET " + path + " HTTP/1.1\r\nHost: test\r\nConnection: " + connection + "\r\n\r\n";
  }

  Gate gate_;
  std::unique_ptr<server::LocalServer> server_;
  std::thread runner_;
  std::uint16_t port_ = 0;
};

// Forty /slow requests over raw connections, with only two network threads. wait_for_waiting(40)
// shows that all forty handlers are inside pass at the same time, while /fast is still answered
// over HTTP/1.1 and HTTP/2.
TEST_F(LocalServerTest, KeepsServingWhileHandlersWaitOnTheBlockingPool) {
  // More waiting handlers than network threads, and more than a small fixed pool would
  // hold: every one of them is in its handler at once, and a route that waits for
  // nothing is still answered.
  constexpr int kWaiting = 40;
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (int i = 0; i < kWaiting; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(waiting.back()->send(get("/slow", "close")));
  }
  ASSERT_TRUE(gate_.wait_for_waiting(kWaiting));

  for (const Protocol protocol : {Protocol::Http1, Protocol::Http2PriorKnowledge}) {
    const CurlAnswer fast = curl_request(protocol, port_, "GET", "/fast");
    ASSERT_TRUE(fast.ok);
    EXPECT_EQ(fast.status, 200u);
    EXPECT_EQ(fast.body, R"({"route":"fast","text":"빠름"})");
  }

  // Each waiting request asked for close, so once the gate opens every connection gets its answer
  // and then ends.
  gate_.open();
  for (auto& connection : waiting) {
    const std::string answer = connection->receive_until_closed(std::chrono::seconds(30));
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 200"));
    EXPECT_THAT(answer, HasSubstr(R"({"route":"slow"})"));
  }
}

TEST_F(LocalServerTest, AnswersPipelinedRequestsInTheOrderSent) {
  RawConnection connection(port_);
  // All four requests go in one send. /slow is held at the gate while the others have already
  // arrived; /nowhere is not in the table and gets a 404; the last request asks for close.
  ASSERT_TRUE(connection.send(get("/slow") + get("/fast") + get("/nowhere") + get("/fast", "close")));
  ASSERT_TRUE(gate_.wait_for_waiting(1));
  gate_.open();
  const std::string answers = connection.receive_until_closed(std::chrono::minutes(1));
  // The first /fast answer is found with find and the last with rfind, so the expected order is
  // slow, fast, 404, fast.
  const auto slow = answers.find(R"({"route":"slow"})");
  const auto fast = answers.find(R"({"route":"fast")");
  const auto missing = answers.find("HTTP/1.1 404");
  const auto last_fast = answers.rfind(R"({"route":"fast")");
  ASSERT_NE(slow, std::string::npos) << answers;
  ASSERT_NE(missing, std::string::npos) << answers;
  EXPECT_LT(slow, fast);
  EXPECT_LT(fast, missing);
  EXPECT_LT(missing, last_fast);
}

TEST_F(LocalServerTest, ClosesConnectionsThatStallMidRequestOrIdleBetweenRequests) {
  // Both wait for the same 30 s transfer deadline, side by side.
  RawConnection stalled(port_);
  // The headers never end, so this request is never complete and gets no answer at all, only a
  // close.
  ASSERT_TRUE(stalled.send("GET /fast HTTP/1.1\r\nHost: test\r\nX-Slow: "));
  RawConnection idle(port_);
  ASSERT_TRUE(idle.send(get("/fast")));
  // This connection is answered, then sends nothing more and sits idle.
  ASSERT_THAT(idle.receive_until(R"({"route":"fast")", std::chrono::minutes(1)), HasSubstr(R"({"route":"fast")"));

  // A server that never closed them would keep these waiting for the whole guard.
  constexpr auto kHangGuard = std::chrono::minutes(2);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(stalled.receive_until_closed(kHangGuard), "");
  idle.receive_until_closed(kHangGuard);
  // Finishing under the guard shows that the server closed both connections by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHangGuard) << "a connection was never closed";
}

// Over both protocols, HEAD gets a 200 with an empty body, the same content type and CORS header
// as GET, and a content-length equal to the size of the GET body.
TEST_F(LocalServerTest, AnswersHeadWithTheGetHeadersAndNoBody) {
  for (const Protocol protocol : {Protocol::Http1, Protocol::Http2PriorKnowledge}) {
    const CurlAnswer get = curl_request(protocol, port_, "GET", "/fast");
    const CurlAnswer head = curl_request(protocol, port_, "HEAD", "/fast");
    ASSERT_TRUE(get.ok && head.ok);
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.header("content-type"), "application/json");
    EXPECT_EQ(head.header("content-length"), std::to_string(get.body.size()));
    EXPECT_EQ(head.header("access-control-allow-origin"), "*");
  }
}

TEST_F(LocalServerTest, TakesJsonBodiesUpToTheLimitOverBothProtocols) {
  // Writes a JSON string of exactly size bytes: a quote, size minus 2 letters, then a quote. The
  // @path argument makes curl send the file's contents as the body.
  auto body_file = [&](std::size_t size) {
    const auto path = root() / std::to_string(size);
    write_file(path, std::string("\"").append(size - 2, 'a').append("\""));
    return std::string("@").append(path.string());
  };
  const std::string at_limit = body_file(server::kMaxBodyBytes);
  const std::string over_limit = body_file(server::kMaxBodyBytes + 1);
  const std::vector<std::string> json{"-H", "Content-Type: application/json", "--data-binary"};

  for (const Protocol protocol : {Protocol::Http1, Protocol::Http2PriorKnowledge}) {
    SCOPED_TRACE(protocol == Protocol::Http1 ? "HTTP/1.1" : "HTTP/2");
    // Takes the argument list by value and appends the body argument to that copy.
    auto with = [&](std::vector<std::string> arguments, const std::string& last) {
      arguments.push_back(last);
      return arguments;
    };
    const CurlAnswer fits = curl_request(protocol, port_, "POST", "/config", with(json, at_limit));
    ASSERT_TRUE(fits.ok);
    EXPECT_EQ(fits.status, 200u);
    // A body of exactly kMaxBodyBytes is taken, and the route reports the same size back.
    EXPECT_EQ(fits.body, "{\"size\":" + std::to_string(server::kMaxBodyBytes) + "}");

    const CurlAnswer too_big = curl_request(protocol, port_, "POST", "/config", with(json, over_limit));
    ASSERT_TRUE(too_big.ok);
    EXPECT_EQ(too_big.status, 413u);
    // One byte over the limit is refused with 413, this message, and the CORS header still set.
    EXPECT_EQ(too_big.body, "Failed to buffer the request body: length limit exceeded");
    EXPECT_EQ(too_big.header("access-control-allow-origin"), "*");

    // The same oversized body, sent with a chunked transfer header, is also refused with 413.
    const CurlAnswer chunked = curl_request(protocol, port_, "POST", "/config",
                                            {"-H", "Content-Type: application/json", "-H",
                                             "Transfer-Encoding: chunked", "--data-binary", over_limit});
    ASSERT_TRUE(chunked.ok);
    EXPECT_EQ(chunked.status, 413u);
  }
}

}  // namespace
}  // namespace quellvox::testing
