#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quellvox::testing {

enum class Protocol { Http1, Http2PriorKnowledge };

// One answer as curl received it.
struct CurlAnswer {
  bool ok = false;  // curl ran and got an answer
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  std::optional<std::string> header(const std::string& name) const;
};

// Sends one request to 127.0.0.1:port with the curl program. "HEAD" is sent as curl -I.
CurlAnswer curl_request(Protocol protocol, std::uint16_t port, const std::string& method, const std::string& path,
                        const std::vector<std::string>& extra_arguments = {});

}  // namespace quellvox::testing
