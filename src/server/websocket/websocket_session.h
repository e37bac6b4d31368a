#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <memory>

#include "server/framework/route.h"
#include "server/framework/server_context.h"

namespace quellvox::server {

// Answers the upgrade request and runs the transcription session on the connection,
// which it takes over from the HTTP session. `received` holds what the HTTP session has
// read past the upgrade request: the first bytes of the WebSocket stream.
void start_stt_session(boost::beast::tcp_stream stream, boost::beast::flat_buffer received,
                       boost::beast::http::request<boost::beast::http::string_body> upgrade,
                       std::shared_ptr<ServerContext> context);

// The route-table row value of "/stt" and "/stt/batch": check_stt_handshake, then
// start_stt_session.
WebSocketRoute stt_socket();

}  // namespace quellvox::server
