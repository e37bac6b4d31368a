// The real program on a free loopback port, reached with curl and raw sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/raw_connection.h"
#include "support/curl_client.h"
#include "support/program_fixture.h"

namespace quellvox::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every answer in these tests must carry this exact vary value, preflight or not, found route or
// not.
const std::string kVary = "origin, access-control-request-method, access-control-request-headers";

// Each test begins with the program already started on the fixture's port, so tests here only send
// requests and read the log.
class ServerEndToEnd : public ProgramFixture {
 protected:
  // The base set-up runs before start_program, so the program starts on what the fixture has
  // prepared.
  void SetUp() override {
    ProgramFixture::SetUp();
    start_program();
  }

  CurlAnswer send(Protocol protocol, const std::string& method, const std::string& path,
                  const std::vector<std::string>& extra = {}) {
    return curl_request(protocol, port_, method, path, extra);
  }
};

// One table of requests checks status, the wildcard allow-origin, the vary list, an allow header
// where one is given, and the preflight headers only on OPTIONS. An OPTIONS to an unknown path
// still gets 200, while the same path by GET gets 404.
TEST_F(ServerEndToEnd, GivesTheFrameworkAnswersWithCorsOverBothProtocols) {
  struct Case {
    std::string method, path;
    std::vector<std::string> extra;
    unsigned status;
    std::optional<std::string> allow;
    bool preflight;
  };
  const Case cases[] = {
      {"OPTIONS", "/stt", {"-H", "Origin: https://example.org", "-H", "Access-Control-Request-Method: GET"}, 200,
       "GET,HEAD", true},
      {"OPTIONS", "/no/such/path", {}, 200, std::nullopt, true},
      {"GET", "/no/such/path", {}, 404, std::nullopt, false},
      {"GET", "/health/", {"-H", "Origin: https://example.org"}, 404, std::nullopt, false},
      {"POST", "/stt", {}, 405, "GET,HEAD", false},
      {"PUT", "/stt/batch", {}, 405, "GET,HEAD", false},
      {"HEAD", "/stt", {}, 405, std::nullopt, false},
  };
  // Each case is sent once per protocol, so the seven cases make fourteen requests.
  for (const Protocol protocol : {Protocol::Http1, Protocol::Http2PriorKnowledge}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((protocol == Protocol::Http1 ? "HTTP/1.1 " : "HTTP/2 ") + c.method + " " + c.path);
      const CurlAnswer got = send(protocol, c.method, c.path, c.extra);
      ASSERT_TRUE(got.ok);
      EXPECT_EQ(got.status, c.status);
      EXPECT_EQ(got.header("access-control-allow-origin"), "*");
      EXPECT_EQ(got.header("vary"), kVary);
      // A case with no allow value leaves the allow header unchecked here, except on preflights
      // below.
      if (c.allow) {
        EXPECT_EQ(got.header("allow"), c.allow);
      }
      if (c.preflight) {
        EXPECT_EQ(got.header("access-control-allow-methods"), "GET,POST,DELETE,OPTIONS");
        EXPECT_EQ(got.header("access-control-allow-headers"), "*");
        EXPECT_EQ(got.body, "");
        EXPECT_FALSE(got.header("access-control-max-age"));
        // A preflight to a path with no route must not carry an allow header.
        if (!c.allow) {
          EXPECT_FALSE(got.header("allow"));
        }
      } else {
        EXPECT_FALSE(got.header("access-control-allow-methods"));
      }
    }
  }
}

// Without an upgrade, HTTP/1.1 is refused for the missing Connection: upgrade with 400, and HTTP/2
// with 405 because its WebSocket requests must use CONNECT.
TEST_F(ServerEndToEnd, AnswersTheWebSocketPathsWithoutAnUpgradeAsPlainRequests) {
  const CurlAnswer http1 = send(Protocol::Http1, "GET", "/stt");
  ASSERT_TRUE(http1.ok);
  EXPECT_EQ(http1.status, 400u);
  EXPECT_EQ(http1.body, "Connection header did not include 'upgrade'");
  EXPECT_EQ(http1.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(http1.header("access-control-allow-origin"), "*");

  const CurlAnswer http2 = send(Protocol::Http2PriorKnowledge, "GET", "/stt/batch");
  ASSERT_TRUE(http2.ok);
  EXPECT_EQ(http2.status, 405u);
  EXPECT_EQ(http2.body, "Request method must be `CONNECT`");
  EXPECT_EQ(http2.header("access-control-allow-origin"), "*");
}

TEST_F(ServerEndToEnd, Http2HeaderListsAreLimitedTo16KiBAsAdvertised) {
  RawConnection connection(port_);
  ASSERT_TRUE(connection.connected());
  // The 24-byte client preface followed by a 9-byte empty SETTINGS frame (length 0, type 4, no
  // flags, stream 0) makes 33 bytes; the length is given because the frame holds NUL bytes.
  ASSERT_TRUE(connection.send(std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n\0\0\0\x04\0\0\0\0\0", 33)));
  const std::string max_header_list_size("\0\x06\0\0\x40\0", 6);  // a SETTINGS entry: 0x6 = 16384
  // Waits up to 10 s for the server's own SETTINGS to advertise the 16384-byte header list limit.
  EXPECT_THAT(connection.receive_until(max_header_list_size, std::chrono::seconds(10)), HasSubstr(max_header_list_size));

  // Each field counts its name and value and 32 bytes more; curl's own fields come to a
  // few hundred bytes.
  const std::string name = "x-filler";
  // 16384 - 8 - 32 = 16344: a filler of this size alone fills the whole list, so curl's fields
  // push it over. The "just under" case, at 15744 bytes, leaves 600 bytes for curl's fields.
  const std::size_t filler_at_limit = 16384 - name.size() - 32;
  struct Case {
    std::string name;
    std::size_t value_size;
    unsigned status;
  };
  const Case cases[] = {
      {"just under", filler_at_limit - 600, 200},
      {"just over", filler_at_limit, 431},
      {"65,000 bytes", 65000, 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CurlAnswer got =
        send(Protocol::Http2PriorKnowledge, "GET", "/models", {"-H", name + ": " + std::string(c.value_size, 'a')});
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.header("access-control-allow-origin"), "*");
  }
}

// Three connections stay stalled for the whole test while each malformed client gets its own
// connection; at the end, both protocols must still answer.
TEST_F(ServerEndToEnd, SurvivesMalformedOversizedAndStalledClients) {
  // A client that connects and says nothing holds only its own connection.
  RawConnection silent(port_);
  RawConnection half_preface(port_);
  ASSERT_TRUE(half_preface.send("PRI * HTTP/2.0\r\n"));
  RawConnection half_request(port_);
  ASSERT_TRUE(half_request.send("GET /stt HTTP/1.1\r\nHost: x\r\nX-Slow: "));

  struct Case {
    std::string name, bytes, answer_start;
  };
  // An empty expected start means any answer, or none, passes; the case only needs the server to
  // close the connection.
  const Case cases[] = {
      {"garbage", std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03\r\n\r\n", 15), ""},
      {"bad request line", "GET\r\n\r\n", "HTTP/1.1 400"},
      {"bad header", "GET /stt HTTP/1.1\r\nNo colon here\r\n\r\n", "HTTP/1.1 400"},
      {"bad chunk", "POST /stt HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "HTTP/1.1 400"},
      {"oversized header", "GET /stt HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(200 * 1024, 'a') + "\r\n\r\n",
       "HTTP/1.1 431"},
      {"many headers", "GET /stt HTTP/1.1\r\n" + [] {
         // 10000 short fields build a header that is large by count, not by any single value.
         std::string many;
         for (int i = 0; i < 10000; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
         return many;
       }() + "\r\n", "HTTP/1.1 431"},
      {"broken HTTP/2", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + std::string(64, '\xff'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port_);
    ASSERT_TRUE(connection.connected());
    connection.send(c.bytes);  // the server may close before taking all of it
    // Each case must end with the server closing the connection within 30 s. A connection held
    // open fails the case by timing out.
    const std::string answer = connection.receive_until_closed(std::chrono::seconds(30));
    if (!c.answer_start.empty()) {
      EXPECT_THAT(answer, StartsWith(c.answer_start));
    }
  }

  // The stalled connections are still open here, so these answers show they hold up no one else.
  for (const Protocol protocol : {Protocol::Http1, Protocol::Http2PriorKnowledge}) {
    const CurlAnswer after = send(protocol, "OPTIONS", "/stt");
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.status, 200u);
  }
  EXPECT_TRUE(program_.running());
}

TEST_F(ServerEndToEnd, LogsTheStartAndTheMissingModel) {
  EXPECT_TRUE(program_.wait_for_output("No whisper model found."));
  const std::string log = program_.output();
  // The trailing newline pins each line to end right after the port, so a longer port number would
  // not match.
  EXPECT_THAT(log, HasSubstr("INFO quellvox_desktop::server: Local server listening on 127.0.0.1:" +
                             std::to_string(port_) + "\n"));
  EXPECT_THAT(log, HasSubstr("INFO quellvox_desktop: Quellvox Desktop started on port " + std::to_string(port_) +
                             "\n"));
  EXPECT_THAT(log, HasSubstr("INFO quellvox_desktop: No whisper model found.\n"));
}

// What descriptor `fd` of process `pid` is, as the system names it: "/dev/null", "pipe:[...]".
std::string descriptor_target(pid_t pid, int fd) {
  std::error_code error;
  const std::filesystem::path target =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
  // On failure, the error text is returned in place of a target, so the comparison prints why the
  // link could not be read.
  return error ? error.message() : target.string();
}

using MissingStandardDescriptors = ProgramFixture;

// Each case launches its own program with the listed standard descriptors closed. It must find
// them reopened on /dev/null, answer a request, and exit with 0.
TEST_F(MissingStandardDescriptors, AreOpenedOnDevNullAndTheProgramServes) {
  const std::vector<std::vector<int>> cases = {
      {STDIN_FILENO}, {STDOUT_FILENO}, {STDERR_FILENO}, {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}};
  for (const std::vector<int>& closed : cases) {
    std::string name = "closed:";
    for (const int fd : closed) name.append(" ").append(std::to_string(fd));
    SCOPED_TRACE(name);
    ProgramUnderTest program;
    ASSERT_TRUE(program.launch(closed));
    ASSERT_TRUE(ProgramUnderTest::wait_until_listening(port_)) << program.output();
    for (const int fd : closed) EXPECT_EQ(descriptor_target(program.pid(), fd), "/dev/null") << fd;
    const CurlAnswer answer = curl_request(Protocol::Http1, port_, "OPTIONS", "/stt");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.status, 200u);
    // The start-up line can only be awaited when standard output was left open.
    const bool has_stdout = std::find(closed.begin(), closed.end(), STDOUT_FILENO) == closed.end();
    if (has_stdout) {
      EXPECT_TRUE(program.wait_for_output("Quellvox Desktop started on port")) << program.output();
    }
    EXPECT_EQ(program.stop(), 0);
    // Lines for a missing standard output are dropped without a word.
    EXPECT_THAT(program.output(), ::testing::Not(HasSubstr("Unable to write an event"))) << program.output();
  }
}

using PreloadEndToEnd = ProgramFixture;

// A file that exists but does not load must give a load failure, not the message for a missing
// model.
TEST_F(PreloadEndToEnd, ReportsAModelFileTheRecogniserRefuses) {
  write_file(models_folder() / "ggml-small.bin", "not a whisper model");
  start_program();
  ASSERT_TRUE(program_.wait_for_output("WARN quellvox_desktop: Failed to load whisper model: ")) << program_.output();
  EXPECT_THAT(program_.output(), ::testing::Not(HasSubstr("No whisper model found.")));
}

// A listening socket of the test's own holds the port before the program starts.
class PortHeld : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // A zeroed address with port 0 lets the system pick a free loopback port; getsockname then
    // reads which one it chose.
    holder_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(holder_, 4), 0);
    socklen_t size = sizeof(address);
    getsockname(holder_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // The config sends the program to the port this socket already holds, so its bind must fail.
    write_file(config_file(), ProgramUnderTest::config_with_port(port_));
  }
  // The holding socket stays open until the test has ended, so the port is held throughout.
  void TearDown() override {
    close(holder_);
    TempHome::TearDown();
  }

  int holder_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(PortHeld, LogsTheFailedBindAndKeepsRunning) {
  ProgramUnderTest program;
  ASSERT_TRUE(program.start()) << program.output();
  ASSERT_TRUE(program.wait_for_output("Local server failed: ")) << program.output();
  // The preload still runs after the server gave up.
  EXPECT_TRUE(program.wait_for_output("No whisper model found.")) << program.output();
  EXPECT_TRUE(program.running());

  const std::string log = program.output();
  const std::string listening = "INFO quellvox_desktop::server: Local server listening on 127.0.0.1:" +
                                std::to_string(port_) + "\n";
  // The listening line must come before the failure in the log, and it must appear only once.
  const auto listening_at = log.find(listening);
  const auto failed_at = log.find("ERROR quellvox_desktop: Local server failed: ");
  ASSERT_NE(listening_at, std::string::npos) << log;
  ASSERT_NE(failed_at, std::string::npos) << log;
  EXPECT_LT(listening_at, failed_at);
  // The search starts past the first listening line; any later match would mean the server tried
  // to bind again.
  EXPECT_EQ(log.find("listening on", listening_at + listening.size()), std::string::npos) << "a second bind was tried";
  EXPECT_THAT(log, HasSubstr("Quellvox Desktop started on port " + std::to_string(port_)));
  // The failed bind leaves the program running, and it still exits with 0 when stopped.
  EXPECT_EQ(program.stop(), 0);
}

}  // namespace
}  // namespace quellvox::testing
