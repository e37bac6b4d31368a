/*
 * Runs the curl program as a child process for one request and parses its -i output into a
 * CurlAnswer holding the status, the headers with lower-case names, and the body. The empty
 * "Expect:" header stops curl from sending Expect: 100-continue. A nonzero exit, or output with no
 * blank line after the head, leaves ok false. header() then searches the parsed headers by exact
 * name.
 */
#include "support/curl_client.h"

#include <string_view>

#include "common/ascii_case.h"
#include "support/run_command.h"

namespace quellvox::testing {

// Returns the first header stored under the name. Names were lowered during parsing, so a name
// given in mixed case never matches.
std::optional<std::string> CurlAnswer::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

CurlAnswer curl_request(Protocol protocol, std::uint16_t port, const std::string& method, const std::string& path,
                        const std::vector<std::string>& extra_arguments) {
  // The time limit guards against a server that never answers; a sanitizer build on a
  // loaded machine may take a while for a large body.
  std::vector<std::string> argv{"curl", "-sS", "-i", "--max-time", "120", "-H", "Expect:"};
  argv.push_back(protocol == Protocol::Http1 ? "--http1.1" : "--http2-prior-knowledge");
  // -I makes curl send HEAD and print only the head. With -X HEAD curl would wait for a body that
  // never comes.
  if (method == "HEAD") {
    argv.push_back("-I");
  } else {
    argv.insert(argv.end(), {"-X", method});
  }
  // The extra arguments go before the URL, so they can add headers, data or other options.
  argv.insert(argv.end(), extra_arguments.begin(), extra_arguments.end());
  argv.push_back("http://127.0.0.1:" + std::to_string(port) + path);

  CurlAnswer answer;
  const CommandResult run = run_command(argv);
  // A connection failure or the 120-second limit gives a nonzero exit, which leaves ok false and
  // status 0.
  if (run.exit_code != 0) return answer;
  std::string_view text = run.output;
  // With -i the head comes first and ends at the first blank line; the body is everything after
  // those four bytes.
  const auto head_end = text.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return answer;
  std::string_view head = text.substr(0, head_end);
  answer.body = std::string(text.substr(head_end + 4));

  const auto status_end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, status_end);
  const auto space = status_line.find(' ');
  // Takes the three digits after the first space: "HTTP/1.1 200 OK" gives 200 and "HTTP/2 204"
  // gives 204.
  answer.status = static_cast<unsigned>(std::stoul(std::string(status_line.substr(space + 1, 3))));
  // When there is no CRLF, the head held only the status line, so no headers are left to parse.
  head = status_end == std::string_view::npos ? std::string_view() : head.substr(status_end + 2);
  while (!head.empty()) {
    const auto line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    head = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
    const auto colon = line.find(':');
    // Lines without a colon are skipped rather than treated as headers.
    if (colon == std::string_view::npos) continue;
    // Lowering the name here is what lets header() match a lower-case name.
    std::string name = ascii::to_lower(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // Repeated headers are all kept, in the order curl printed them.
    answer.headers.emplace_back(std::move(name), std::string(value));
  }
  answer.ok = true;
  return answer;
}

}  // namespace quellvox::testing
