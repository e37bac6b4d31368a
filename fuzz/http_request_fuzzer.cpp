// libFuzzer entry: bytes from the network through the HTTP/1.1 parser to the router, with
// the server's paths and the request parts they take, checking what every answer must hold.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stop_token>
#include <string>

#include "server/framework/beast_message.h"
#include "server/framework/router.h"
#include "server/websocket/stt_handshake.h"

namespace {

using namespace quellvox;
namespace http = boost::beast::http;

// Builds a router with the server's paths and methods, whose handlers only echo the request part
// each one receives: the config language, the {name} capture, or the body. This exercises parsing,
// route matching and reply building without doing any real work.
server::Router make_router() {
  auto plain = [](const server::RouteRequest& request) -> server::RouteReply {
    return nlohmann::json{{"language", request.state.lock().config().language}};
  };
  auto named = [](const server::RouteRequest& request) -> server::RouteReply {
    return nlohmann::json{{"model", request.name}};
  };
  auto body = [](const server::RouteRequest& request) -> server::RouteReply {
    return nlohmann::json{{"received", request.body}};
  };
  // Returns text that is already serialized, so the JsonText reply path is checked along with the
  // nlohmann::json one.
  auto written = [](const server::RouteRequest&) -> server::RouteReply { return server::JsonText{R"({"models":[]})"}; };
  // The real handshake checks; the fuzzer starts no session, so its start is a stand-in.
  const server::WebSocketRoute stt_socket{
      server::check_stt_handshake,
      [](boost::beast::tcp_stream, boost::beast::flat_buffer, http::request<http::string_body>,
         std::shared_ptr<server::ServerContext>) { std::abort(); }};
  const server::RouteTable routes{
      {"GET", "/health", plain},
      {"GET", "/models", written},
      {"POST", "/models/{name}/download", named},
      {"POST", "/models/{name}/activate", named},
      {"DELETE", "/models/{name}", named},
      {"GET", "/config", plain},
      {"POST", "/config", body, server::RouteBody::Json},
      {"GET", "/gpus", plain},
      {"GET", "/stt", stt_socket},
      {"GET", "/stt/batch", stt_socket},
  };
  return server::Router(routes, std::make_shared<config::AppState>(config::default_app_config()));
}

// Header names are compared exactly, so check only passes when the reply uses lowercase names.
bool has_header(const server::HttpReply& reply, std::string_view name) {
  for (const auto& [key, value] : reply.headers) {
    if (key == name) return true;
  }
  return false;
}

// The rules every reply must keep: CORS and vary headers, no body for HEAD, a status from 100 to
// 599, and no CR or LF in any header value, since either would split the header. Converting the
// reply with to_beast_response must also succeed.
void check(const server::HttpReply& reply, const server::HttpRequest& request) {
  if (!has_header(reply, "access-control-allow-origin") || !has_header(reply, "vary")) std::abort();
  if (request.method == "HEAD" && !reply.omit_body) std::abort();
  if (reply.status < 100 || reply.status > 599) std::abort();
  for (const auto& [key, value] : reply.headers) {
    if (value.find_first_of("\r\n") != std::string::npos) std::abort();
  }
  server::to_beast_response(reply, 11, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The router is built once per process and shared by all inputs.
  static const server::Router router = make_router();

  http::request_parser<http::string_body> parser;
  parser.header_limit(64 * 1024);
  parser.body_limit(server::kMaxBodyBytes);
  // eager parsing lets a single put parse the body along with the header.
  parser.eager(true);
  boost::beast::error_code error;
  parser.put(boost::asio::buffer(data, size), error);
  // A request whose header is complete but whose body is cut short is treated as ending at the end
  // of the input. If the message is still incomplete, put_eof sets an error and the input is
  // dropped below.
  if (error == http::error::need_more && parser.is_header_done()) {
    parser.put_eof(error);
  }
  // A body over the limit still goes to the router with the over_limit flag, so the reply to an
  // oversized request is checked too. Any other parse error ends the input.
  const bool over_limit = error == http::error::body_limit;
  if (!parser.is_header_done() || (error && !over_limit)) return 0;

  const server::HttpRequest request = server::to_http_request(parser.get(), over_limit);
  server::Dispatch dispatch = router.dispatch(request);
  if (auto* reply = std::get_if<server::HttpReply>(&dispatch)) {
    check(*reply, request);
  } else if (auto* call = std::get_if<server::BlockingCall>(&dispatch)) {
    // A blocking handler runs here with a stop_token that is never requested. Any other dispatch
    // result passes without being checked.
    check((*call)(std::stop_token{}), request);
  }
  return 0;
}
