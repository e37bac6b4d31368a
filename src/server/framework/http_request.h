#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quellvox::server {

enum class HttpVersion { Http11, Http2 };

// The most request body the server reads (2 MiB); the JSON body route refuses more.
inline constexpr std::size_t kMaxBodyBytes = 2'097'152;

// One request as the router sees it, whichever protocol carried it.
struct HttpRequest {
  HttpVersion version = HttpVersion::Http11;
  std::string method;  // upper case as sent: "GET", "POST", ...
  std::string path;    // the target before any "?", still percent-encoded
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  // The body went past kMaxBodyBytes: the protocol layer stopped reading it, and `body`
  // holds at most that much of it.
  bool body_over_limit = false;

  // The first value of a header, by its lower-case name.
  std::optional<std::string_view> header(std::string_view lower_case_name) const {
    for (const auto& [name, value] : headers) {
      if (name == lower_case_name) return value;
    }
    return std::nullopt;
  }
};

}  // namespace quellvox::server
