#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quellvox::server {

// One answer as the router produces it; the protocol layer writes it out.
struct HttpReply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  // An answer to HEAD: the headers, "content-length" included, describe `body`,
  // but the body itself is not sent.
  bool omit_body = false;
  // No answer at all: the handler stopped for a client that has gone.
  bool unanswered = false;
};

}  // namespace quellvox::server
