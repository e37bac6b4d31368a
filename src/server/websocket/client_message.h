#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quellvox::server {

// {"type":"config"}: a string "language" replaces the session language.
struct ConfigMessage {
  std::optional<std::string> language;
};

// {"type":"end"}: the utterance is complete.
struct EndMessage {};

// Any other text: not JSON, not an object, no string "type", or an unknown type.
struct IgnoredMessage {};

using ClientMessage = std::variant<IgnoredMessage, ConfigMessage, EndMessage>;

// Reads one text message from a client.
ClientMessage parse_client_message(std::string_view text);

}  // namespace quellvox::server
