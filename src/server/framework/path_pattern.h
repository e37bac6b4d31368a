#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellvox::server {

// A route path such as "/models/{name}/download": literal segments match byte for byte,
// a "{name}" segment captures one whole, non-empty segment of the request path.
class PathPattern {
 public:
  explicit PathPattern(std::string_view pattern);

  struct Capture {
    std::string name;   // the parameter's name in the pattern
    std::string value;  // the segment as sent, still percent-encoded
  };

  // The captures when `path` (before any "?") matches, else nothing.
  std::optional<std::vector<Capture>> match(std::string_view path) const;

  const std::string& text() const { return text_; }

 private:
  struct Segment {
    std::string text;  // the literal, or the parameter's name
    bool parameter;
  };
  std::string text_;
  std::vector<Segment> segments_;
};

// Replaces every "%XY" escape with its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace quellvox::server
