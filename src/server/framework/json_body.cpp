/*
 * Decides whether a request's content-type names JSON, and turns the body into a parsed JSON value
 * or a plain-text refusal. is_json_content_type splits the value into type, subtype and
 * parameters. It checks each part against the token and quoted-string grammar, using
 * is_token_char, trim and are_valid_parameters, before it compares any names. take_json_body
 * checks the header first, then the body's size, then a leading byte-order mark, and only then
 * parses, so a request that fails several checks gets the earliest refusal.
 */
#include "server/framework/json_body.h"

#include <boost/beast/core/string.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "server/framework/plain_text_reply.h"

namespace quellvox::server {
namespace {

// A token character is a visible ASCII byte (0x21 to 0x7E) other than the listed separators; the
// cast keeps bytes above 0x7F from comparing as negative chars.
bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

// JSON text is exchanged without a byte-order mark (RFC 8259, 8.1), and the parser would
// skip one silently.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Each "; name=value" after the essence; a value may be a token or a quoted string.
bool are_valid_parameters(std::string_view rest) {
  while (!rest.empty()) {
    if (rest.front() != ';') return false;
    rest = trim(rest.substr(1));
    if (rest.empty()) return true;  // a trailing ";" is tolerated
    const auto equals = rest.find('=');
    if (equals == std::string_view::npos || !is_token(rest.substr(0, equals))) return false;
    rest.remove_prefix(equals + 1);
    std::size_t end = 0;
    // A quoted value runs to the next unescaped quote, and a backslash skips the byte after it, so
    // "a\"b" stays one value; an unterminated quote makes the parameters invalid.
    if (!rest.empty() && rest.front() == '"') {
      end = 1;
      while (end < rest.size() && rest[end] != '"') end += rest[end] == '\\' ? 2 : 1;
      if (end >= rest.size()) return false;
      ++end;
    } else {
      while (end < rest.size() && is_token_char(rest[end])) ++end;
      if (end == 0) return false;
    }
    rest = trim(rest.substr(end));
  }
  return true;
}

}  // namespace

bool is_json_content_type(std::string_view value) {
  value = trim(value);
  const auto slash = value.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view type = value.substr(0, slash);
  std::string_view rest = value.substr(slash + 1);
  std::size_t subtype_end = 0;
  while (subtype_end < rest.size() && is_token_char(rest[subtype_end])) ++subtype_end;
  const std::string_view subtype = rest.substr(0, subtype_end);
  if (!is_token(type) || !is_token(subtype)) return false;
  if (!are_valid_parameters(trim(rest.substr(subtype_end)))) return false;
  if (!boost::beast::iequals(type, "application")) return false;
  // The suffix is what follows the last '+': "application/problem+json" gives "json" and is
  // accepted, while "application/jsonp" has no '+' and fails both comparisons.
  const auto plus = subtype.rfind('+');
  const std::string_view suffix = plus == std::string_view::npos ? std::string_view() : subtype.substr(plus + 1);
  return boost::beast::iequals(subtype, "json") || boost::beast::iequals(suffix, "json");
}

std::variant<nlohmann::json, HttpReply> take_json_body(const HttpRequest& request) {
  const auto content_type = request.header("content-type");
  if (!content_type || !is_json_content_type(*content_type)) {
    return plain_text_reply(415, "Expected request with `Content-Type: application/json`");
  }
  // Either the protocol layer flagged an overflow or the body it kept is longer than the limit;
  // both cases give 413.
  if (request.body_over_limit || request.body.size() > kMaxBodyBytes) {
    return plain_text_reply(413, "Failed to buffer the request body: length limit exceeded");
  }
  if (request.body.starts_with(kByteOrderMark)) {
    return plain_text_reply(400,
                            "Failed to parse the request body as JSON: parse error at line 1, column 1: "
                            "syntax error while parsing value - byte-order mark before the value");
  }
  try {
    return nlohmann::json::parse(request.body);
  } catch (const nlohmann::json::exception& error) {
    // A syntax error, or a number too large for a double ("1e999"). what() opens with
    // the library's "[json.exception.<kind>.N] " tag.
    std::string_view description = error.what();
    if (const auto tag_end = description.find("] "); tag_end != std::string_view::npos) {
      description.remove_prefix(tag_end + 2);
    }
    return plain_text_reply(400, fmt::format("Failed to parse the request body as JSON: {}", description));
  }
}

}  // namespace quellvox::server
