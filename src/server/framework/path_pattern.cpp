/*
 * Matches request paths against route patterns segment by segment, and decodes percent escapes. A
 * pattern segment written as {name} becomes a parameter that captures the matching path segment
 * under name. Any other segment must equal the path's segment exactly. Captures keep the path text
 * as sent, still percent-encoded; percent_decode is a separate step.
 */
#include "server/framework/path_pattern.h"


namespace quellvox::server {
namespace {

// The segments after the leading "/", split at every "/": "/a//b/" gives a, "", b, "".
std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  if (path.empty() || path.front() != '/') return segments;
  path.remove_prefix(1);
  while (true) {
    const auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

PathPattern::PathPattern(std::string_view pattern) : text_(pattern) {
  for (std::string_view segment : split_segments(pattern)) {
    // Braces around at least one character make a parameter; "{}" stays a literal segment.
    const bool parameter = segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
    if (parameter) segment = segment.substr(1, segment.size() - 2);
    segments_.push_back({std::string(segment), parameter});
  }
}

std::optional<std::vector<PathPattern::Capture>> PathPattern::match(std::string_view path) const {
  const auto segments = split_segments(path);
  // A path not starting with '/' yields no segments and never matches. The counts must also agree:
  // "/models/{id}" matches "/models/abc" with id = "abc", but not "/models/abc/", whose trailing
  // empty segment makes three.
  if (segments.empty() || segments.size() != segments_.size()) return std::nullopt;
  std::vector<Capture> captures;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& expected = segments_[i];
    if (expected.parameter) {
      // A parameter never matches an empty segment, so "/models/" fails against "/models/{id}".
      if (segments[i].empty()) return std::nullopt;
      captures.push_back({expected.text, std::string(segments[i])});
    } else if (segments[i] != expected.text) {
      return std::nullopt;
    }
  }
  return captures;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a '%' followed by two hex digits is decoded: "a%2Fb" gives "a/b", while "%zz" is copied
    // as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace quellvox::server
