#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "server/framework/http_reply.h"
#include "server/framework/http_request.h"

namespace quellvox::server {

using BeastRequest = boost::beast::http::request<boost::beast::http::string_body>;
using BeastResponse = boost::beast::http::response<boost::beast::http::string_body>;

// The protocol-neutral view of an HTTP/1.x request.
HttpRequest to_http_request(const BeastRequest& request, bool body_over_limit);

// The answer as HTTP/1.x, with "content-length" set from the reply's body.
BeastResponse to_beast_response(HttpReply reply, unsigned version, bool keep_alive);

}  // namespace quellvox::server
